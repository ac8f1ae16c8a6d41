// Chunk meshes in the scene and the rebuild queue: one mesh per built chunk,
// replaced whole on every rebuild, the queue worked off under a budget.
import { BufferAttribute, BufferGeometry, Mesh, MeshLambertMaterial } from 'three';
import { packKey, unpackKey } from '../world/chunks.js';
import { createMesher, faceTables, findFaces, floatsOf, MAIN_FACE_RULE, writeFaces } from './mesher.js';

// boundingSphere: computed at the build rather than at the first draw.
// queueNeighboursOnce: a chunk's first build after its terrain was generated
// queues its horizontal neighbours that have arrays.
export const MESH_STYLE = Object.freeze({ castShadow: true, receiveShadow: true, boundingSphere: false, queueNeighboursOnce: false });

// The settings of every chunk mesh's material, also read by whatever must
// build the same shader program before the first chunk exists.
export const CHUNK_MATERIAL = Object.freeze({ vertexColors: true });

// The four horizontal neighbours as dx, dz, in queueing order.
const SIDES = [-1, 0, 1, 0, 0, -1, 0, 1];

export function createChunkMeshes({ store, scene, faceRule = MAIN_FACE_RULE, style = MESH_STYLE }) {
  const mesher = createMesher(store.dims, faceTables(store.registry, faceRule));
  const meshes = new Map();
  // The store's clock when each chunk's mesh was made.
  const builtAt = new Map();
  const stats = { builds: 0, vertices: 0 };
  // Chunks generated but not built since: the first-build marks.
  const firstBuild = new Set();

  function buildChunk(cx, cy, cz) {
    buildKey(packKey(cx, cy, cz), cx, cy, cz);
  }

  function buildKey(k, cx, cy, cz) {
    const data = store.world.get(k);
    if (!data) {
      removeMesh(k);
      return;
    }
    const floats = floatsOf(findFaces(mesher, store.world, data, cx, cy, cz));
    const old = meshes.get(k);
    const [position, normal, color] = vertexArrays(floats, old && reusableBuffer(old, floats));
    writeFaces(mesher, position, normal, color, cx, cy, cz);
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(position, 3));
    geometry.setAttribute('normal', new BufferAttribute(normal, 3));
    geometry.setAttribute('color', new BufferAttribute(color, 3));
    removeMesh(k);
    if (style.boundingSphere) geometry.computeBoundingSphere();
    const mesh = new Mesh(geometry, new MeshLambertMaterial(CHUNK_MATERIAL));
    mesh.castShadow = style.castShadow;
    mesh.receiveShadow = style.receiveShadow;
    meshes.set(k, mesh);
    builtAt.set(k, store.clock);
    scene.add(mesh);
    stats.builds++;
    stats.vertices += floats / 3;
    if (firstBuild.delete(k)) queueNeighbours(cx, cy, cz);
  }

  function markGenerated(cx, cy, cz) {
    if (style.queueNeighboursOnce) firstBuild.add(packKey(cx, cy, cz));
  }

  function queueNeighbours(cx, cy, cz) {
    for (let s = 0; s < SIDES.length; s += 2) {
      if (store.world.has(packKey(cx + SIDES[s], cy, cz + SIDES[s + 1]))) store.schedule(cx + SIDES[s], cy, cz + SIDES[s + 1]);
    }
  }

  // The three attributes share one buffer. A rebuild writes into the buffer
  // of the mesh it replaces when that is big enough and not far too big:
  // fresh memory is the costliest part of a build.
  function reusableBuffer(old, floats) {
    const { buffer } = old.geometry.getAttribute('position').array;
    const capacity = buffer.byteLength / 12;
    return floats <= capacity && floats * 2 >= capacity ? buffer : null;
  }

  // The faces are written straight into these arrays: no copy is made.
  function vertexArrays(floats, buffer) {
    const capacity = buffer ? buffer.byteLength / 12 : floats;
    const storage = buffer ?? new ArrayBuffer(floats * 12);
    return [0, 1, 2].map((i) => new Float32Array(storage, i * capacity * 4, floats));
  }

  function removeMesh(k) {
    const old = meshes.get(k);
    builtAt.delete(k);
    if (!old) return;
    scene.remove(old);
    old.geometry.dispose();
    old.material.dispose();
    meshes.delete(k);
  }

  // A mesh is current when neither its chunk nor a chunk whose cells it reads
  // across its border changed since it was made: a rebuild would repeat it.
  function isCurrent(k, cx, cy, cz) {
    const built = builtAt.get(k);
    if (built === undefined) return false;
    const changed = (key) => (store.changedAt.get(key) ?? 0) > built;
    if (changed(k)) return false;
    if (cy === 0) {
      return !(
        changed(packKey(cx - 1, 0, cz)) ||
        changed(packKey(cx + 1, 0, cz)) ||
        changed(packKey(cx, 0, cz - 1)) ||
        changed(packKey(cx, 0, cz + 1))
      );
    }
    return !((cy === -1 || cy === 1) && changed(packKey(cx, 0, cz)));
  }

  // Builds the chunk unless its mesh is current; a chunk without an array
  // only loses its mesh, as buildChunk would do.
  function refreshChunk(cx, cy, cz) {
    const k = packKey(cx, cy, cz);
    if (!isCurrent(k, cx, cy, cz)) buildKey(k, cx, cy, cz);
  }

  function remeshTick(limit) {
    const { toBuild } = store;
    const taken = [];
    for (const k of toBuild) {
      if (taken.length >= limit) break;
      const [cx, cy, cz] = unpackKey(k);
      refreshChunk(cx, cy, cz);
      taken.push(k);
    }
    for (const k of taken) toBuild.delete(k);
  }

  return { meshes, stats, buildChunk, refreshChunk, remeshTick, markGenerated };
}

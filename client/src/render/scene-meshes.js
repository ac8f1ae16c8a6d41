// The chunk meshes in the scene: one per built chunk, replaced whole on every
// build, its three vertex attributes in one buffer that a rebuild writes
// into again when it fits.
import { BufferAttribute, BufferGeometry, Mesh, MeshLambertMaterial } from 'three';
import { packKey } from '../world/chunks.js';
import { findFaces, floatsOf, writeFaces } from './mesher.js';
import { capacityOf, createVertexPool } from './vertex-pool.js';

// The four horizontal neighbours as dx, dz, in queueing order.
const SIDES = [-1, 0, 1, 0, 0, -1, 0, 1];

// style, material: MESH_STYLE and CHUNK_MATERIAL (chunk-meshes.js).
export function createSceneMeshes({ store, scene, mesher, style, material, poolSettings }) {
  const meshes = new Map();
  const pool = createVertexPool(poolSettings);
  // The store's clock when each chunk's mesh was made.
  const builtAt = new Map();
  // jobs: meshes made by the job workers and shown, among the builds.
  const stats = { builds: 0, vertices: 0, jobs: 0 };
  // Chunks generated but not built since: the first-build marks.
  const firstBuild = new Set();

  // Builds chunk k from its cells as they stand now.
  function build(k, cx, cy, cz) {
    const data = store.cells(k, mesher.own);
    if (!data) {
      remove(k);
      return;
    }
    const floats = floatsOf(findFaces(mesher, store.cells, data, cx, cy, cz));
    const old = meshes.get(k);
    const reused = old && reusableBuffer(old, floats);
    const arrays = vertexArrays(floats, reused || pool.take(floats));
    pool.noteBuild(floats);
    writeFaces(mesher, ...arrays, cx, cy, cz);
    place(k, cx, cy, cz, arrays, floats, !reused, store.clock);
  }

  // The mesh of chunk k from its vertex arrays, made from the cells as they
  // stood at `clock`, in place of the one it had. recycle: the old mesh's
  // buffer goes to the pool.
  function place(k, cx, cy, cz, [position, normal, color], floats, recycle, clock) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(position, 3));
    geometry.setAttribute('normal', new BufferAttribute(normal, 3));
    geometry.setAttribute('color', new BufferAttribute(color, 3));
    remove(k, recycle);
    if (style.boundingSphere) geometry.computeBoundingSphere();
    const mesh = new Mesh(geometry, new MeshLambertMaterial(material));
    mesh.castShadow = style.castShadow;
    mesh.receiveShadow = style.receiveShadow;
    meshes.set(k, mesh);
    builtAt.set(k, clock);
    scene.add(mesh);
    stats.builds++;
    stats.vertices += floats / 3;
    if (firstBuild.delete(k)) queueNeighbours(cx, cy, cz);
  }

  // A chunk's first build after its terrain was generated queues its
  // horizontal neighbours that have arrays (style.queueNeighboursOnce).
  function markGenerated(cx, cy, cz) {
    if (style.queueNeighboursOnce) firstBuild.add(packKey(cx, cy, cz));
  }

  function queueNeighbours(cx, cy, cz) {
    for (let s = 0; s < SIDES.length; s += 2) {
      if (store.hasChunk(packKey(cx + SIDES[s], cy, cz + SIDES[s + 1]))) store.schedule(cx + SIDES[s], cy, cz + SIDES[s + 1]);
    }
  }

  // A rebuild writes into the buffer of the mesh it replaces when that is big
  // enough and not far too big: fresh memory is the costliest part of a build.
  function reusableBuffer(old, floats) {
    const buffer = bufferOf(old);
    const capacity = capacityOf(buffer);
    return floats <= capacity && floats * poolSettings.slack >= capacity ? buffer : null;
  }

  const bufferOf = (mesh) => mesh.geometry.getAttribute('position').array.buffer;

  // The faces are written straight into these arrays: no copy is made.
  function vertexArrays(floats, buffer) {
    const capacity = buffer ? capacityOf(buffer) : floats;
    const storage = buffer ?? new ArrayBuffer(floats * 12);
    return [0, 1, 2].map((i) => new Float32Array(storage, i * capacity * 4, floats));
  }

  // recycle: the mesh's buffer goes to the pool (not when a build wrote into it).
  function remove(k, recycle = true) {
    const old = meshes.get(k);
    builtAt.delete(k);
    if (!old) return;
    if (recycle) pool.giveBack(bufferOf(old));
    scene.remove(old);
    old.geometry.dispose();
    old.material.dispose();
    meshes.delete(k);
  }

  return { meshes, builtAt, stats, pool, build, place, remove, markGenerated };
}

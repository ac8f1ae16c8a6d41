// The chunk meshes in the scene: one per built chunk, replaced whole on every
// build, in a group of their own, all with one material. A mesh's three
// vertex attributes share one buffer, which a rebuild writes into again when
// it fits and the renderer has not yet taken it; once uploaded the page lets
// go of it (upload-once.js).
import { BufferAttribute, BufferGeometry, Mesh, MeshLambertMaterial } from 'three';
import { packKey } from '../world/chunks.js';
import { SIDES } from '../world/sides.js';
import { createChunkGroup } from './chunk-group.js';
import { findFaces, floatsOf, writeFaces } from './mesher.js';
import { capacityOf, createVertexPool } from './vertex-pool.js';
import { dropArraysOnUpload, holdsArrays } from './upload-once.js';

// style, material: MESH_STYLE and CHUNK_MATERIAL (chunk-meshes.js).
// style.keepArrays: the page keeps every mesh's vertex arrays after upload.
export function createSceneMeshes({ store, scene, mesher, style, material: materialSettings, poolSettings }) {
  const meshes = new Map();
  const pool = createVertexPool(poolSettings);
  const chunkGroup = createChunkGroup(scene);
  // One material for every chunk mesh: a preset's recompile reaches them
  // all through it, and nothing is made or disposed per build.
  const material = new MeshLambertMaterial(materialSettings);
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
    const mesh = new Mesh(geometry, material);
    mesh.castShadow = style.castShadow;
    mesh.receiveShadow = style.receiveShadow;
    mesh.matrixAutoUpdate = false;
    if (!style.keepArrays) dropArraysOnUpload(mesh);
    meshes.set(k, mesh);
    builtAt.set(k, clock);
    chunkGroup.add(mesh);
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

  // A rebuild writes into the buffer of the mesh it replaces when the page
  // still holds it and it is big enough and not far too big: fresh memory
  // is the costliest part of a build.
  function reusableBuffer(old, floats) {
    const buffer = bufferOf(old);
    if (buffer === null) return null;
    const capacity = capacityOf(buffer);
    return floats <= capacity && floats * poolSettings.slack >= capacity ? buffer : null;
  }

  const bufferOf = (mesh) => (holdsArrays(mesh) ? mesh.geometry.getAttribute('position').array.buffer : null);

  // The faces are written straight into these arrays: no copy is made.
  function vertexArrays(floats, buffer) {
    const capacity = buffer ? capacityOf(buffer) : floats;
    const storage = buffer ?? new ArrayBuffer(floats * 12);
    return [0, 1, 2].map((i) => new Float32Array(storage, i * capacity * 4, floats));
  }

  // recycle: the mesh's buffer, if the page still holds it, goes to the pool
  // (not when a build wrote into it).
  function remove(k, recycle = true) {
    const old = meshes.get(k);
    builtAt.delete(k);
    if (!old) return;
    const buffer = bufferOf(old);
    if (recycle && buffer !== null) pool.giveBack(buffer);
    chunkGroup.remove(old);
    old.geometry.dispose();
    meshes.delete(k);
  }

  // A released chunk: its mesh goes, and so does its first-build mark.
  function forget(k) {
    remove(k);
    firstBuild.delete(k);
  }

  // The meshes' keys, each mesh gone: all are built again (a GPU context
  // that came back has none of their buffers, and the page none of their
  // arrays).
  function dropAll() {
    const keys = [...meshes.keys()];
    for (const k of keys) remove(k, false);
    return keys;
  }

  return { meshes, builtAt, stats, pool, group: chunkGroup.group, material, build, place, remove, forget, dropAll, markGenerated };
}

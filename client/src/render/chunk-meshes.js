// Chunk meshes in the scene and the rebuild queue: one mesh per built chunk,
// replaced whole on every rebuild, the queue worked off under a budget.
import { BufferAttribute, BufferGeometry, Mesh, MeshLambertMaterial } from 'three';
import { packKey, unpackKey } from '../world/chunks.js';
import { FOG_BOUND, mayShow, rectDistance, viewSight } from './fog-bound.js';
import { createMesher, faceTables, findFaces, floatsOf, MAIN_FACE_RULE, writeFaces } from './mesher.js';
import { view } from './view.js';
import { capacityOf, createVertexPool, POOL } from './vertex-pool.js';

// boundingSphere: computed at the build rather than at the first draw.
// queueNeighboursOnce: a chunk's first build after its terrain was generated
// queues its horizontal neighbours that have arrays.
export const MESH_STYLE = Object.freeze({ castShadow: true, receiveShadow: true, boundingSphere: false, queueNeighboursOnce: false });

// The settings of every chunk mesh's material, also read by whatever must
// build the same shader program before the first chunk exists.
export const CHUNK_MATERIAL = Object.freeze({ vertexColors: true });

// The four horizontal neighbours as dx, dz, in queueing order.
const SIDES = [-1, 0, 1, 0, 0, -1, 0, 1];

// Meshes that no view can show are released; their blocks stay. enabled:
// false keeps every mesh, as a yardstick for measuring. nearestFirst: chunks
// that come back are built before any other queued chunk, nearest to the eye
// first, so a player put back far away (a respawn) stands on drawn ground in
// the first frame; false leaves them in the queue's order, as a yardstick.
export const RELEASE = Object.freeze({ enabled: true, nearestFirst: true, bound: FOG_BOUND });

// sight(): what can be seen from where (fog-bound.js viewSight), or null
// while nothing is drawn, which releases nothing. onRelease(k): told of each
// chunk whose mesh is released.
export function createChunkMeshes({
  store,
  scene,
  faceRule = MAIN_FACE_RULE,
  style = MESH_STYLE,
  release: releaseSettings = RELEASE,
  sight = () => viewSight(view, releaseSettings.bound),
  poolSettings = POOL,
  onRelease = () => {},
}) {
  const mesher = createMesher(store.dims, faceTables(store.registry, faceRule));
  const { CHW: W, CHD: D } = store.dims;
  const meshes = new Map();
  const pool = createVertexPool(poolSettings);
  // The store's clock when each chunk's mesh was made.
  const builtAt = new Map();
  const stats = { builds: 0, vertices: 0 };
  // Chunks generated but not built since: the first-build marks.
  const firstBuild = new Set();

  function buildChunk(cx, cy, cz) {
    buildKey(packKey(cx, cy, cz), cx, cy, cz);
  }

  function buildKey(k, cx, cy, cz) {
    const data = store.cells(k, mesher.own);
    if (!data) {
      removeMesh(k);
      return;
    }
    const floats = floatsOf(findFaces(mesher, store.cells, data, cx, cy, cz));
    const old = meshes.get(k);
    const reused = old && reusableBuffer(old, floats);
    const [position, normal, color] = vertexArrays(floats, reused || pool.take(floats));
    pool.noteBuild(floats);
    writeFaces(mesher, position, normal, color, cx, cy, cz);
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(position, 3));
    geometry.setAttribute('normal', new BufferAttribute(normal, 3));
    geometry.setAttribute('color', new BufferAttribute(color, 3));
    removeMesh(k, !reused);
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
      if (store.hasChunk(packKey(cx + SIDES[s], cy, cz + SIDES[s + 1]))) store.schedule(cx + SIDES[s], cy, cz + SIDES[s + 1]);
    }
  }

  // The three attributes share one buffer. A rebuild writes into the buffer
  // of the mesh it replaces when that is big enough and not far too big:
  // fresh memory is the costliest part of a build.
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
  function removeMesh(k, recycle = true) {
    const old = meshes.get(k);
    builtAt.delete(k);
    if (!old) return;
    if (recycle) pool.giveBack(bufferOf(old));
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

  // A chunk's change time is read only for the meshes made with its cells, as
  // isCurrent reads it; once there are none, a mesh made later is newer than
  // every change, so a chunk long gone from sight needs none.
  function forgetChanges(k) {
    const [cx, cy, cz] = unpackKey(k);
    if (builtAt.has(k)) return;
    if (cy === 0) {
      for (let s = 0; s < SIDES.length; s += 2) if (builtAt.has(packKey(cx + SIDES[s], 0, cz + SIDES[s + 1]))) return;
      if (builtAt.has(packKey(cx, -1, cz)) || builtAt.has(packKey(cx, 1, cz))) return;
    }
    store.changedAt.delete(k);
  }

  // Builds the chunk unless its mesh is current; a chunk without an array
  // only loses its mesh, as buildChunk would do. A chunk out of sight is not
  // built: its edits wait in its blocks until it comes back.
  function refreshChunk(cx, cy, cz) {
    const k = packKey(cx, cy, cz);
    if (release.released.has(k)) return;
    if (release.seen && !mayShowChunk(cx, cz, release.bound.margin + release.bound.hysteresis)) {
      releaseChunk(k, cx, cz);
      return;
    }
    if (!isCurrent(k, cx, cy, cz)) buildKey(k, cx, cy, cz);
  }

  // The release state: the sight the last check used, the keys whose meshes
  // are released, the same keys by their column (cy = 0) for the return, and
  // the keys that came back, or that the player's own edits queued, and wait
  // in the queue to be built first.
  const release = {
    enabled: releaseSettings.enabled,
    nearestFirst: releaseSettings.nearestFirst ?? true,
    bound: releaseSettings.bound,
    seen: null,
    released: new Set(),
    byColumn: new Map(),
    returning: new Set(),
    releases: 0,
    returns: 0,
  };

  const mayShowChunk = (cx, cz, extra) => mayShow(release.seen, cx * W, cz * D, (cx + 1) * W, (cz + 1) * D, extra);

  function releaseChunk(k, cx, cz) {
    removeMesh(k);
    release.released.add(k);
    // A column's one released key is kept as it is, more in an array: a long
    // flight leaves thousands of columns behind, most with one chunk.
    const column = packKey(cx, 0, cz);
    const keys = release.byColumn.get(column);
    if (keys === undefined) release.byColumn.set(column, k);
    else if (Array.isArray(keys)) keys.push(k);
    else release.byColumn.set(column, [keys, k]);
    release.releases++;
    onRelease(k);
  }

  // An edit's rebuild (the store's queue hook). A chunk that no view can show
  // waits with the released ones for its column to come into sight, so a
  // flood of far edits takes nothing from the frames' budget; one that does
  // not exist has nothing to build.
  function queue(k, cx, cz) {
    if (!release.seen) {
      store.toBuild.add(k);
      return;
    }
    if (mayShowChunk(cx, cz, release.bound.margin + release.bound.hysteresis)) store.toBuild.add(k);
    else if (!release.released.has(k) && store.hasChunk(k)) releaseChunk(k, cx, cz);
  }

  // The column's released chunks go back through the rebuild queue.
  function returnColumn(column) {
    const keys = release.byColumn.get(column);
    if (keys === undefined) return;
    release.byColumn.delete(column);
    for (const k of Array.isArray(keys) ? keys : [keys]) {
      release.released.delete(k);
      builtAt.delete(k);
      store.toBuild.add(k);
      release.returning.add(k);
      release.returns++;
    }
  }

  const sameSight = (a, b) =>
    a && b && a.reach === b.reach &&
    Math.floor(a.x / W) === Math.floor(b.x / W) && Math.floor(a.z / D) === Math.floor(b.z / D) &&
    (a.shadow === null) === (b.shadow === null) && (a.shadow === null || a.shadow.radius === b.shadow.radius);

  // Run once per frame before the rebuild queue. The meshes are checked again
  // only when the eye enters another chunk or what can be seen changes (the
  // preset's fog, the window's aspect, shadows on or off).
  function releaseFar() {
    const now = release.enabled ? sight() : null;
    if (!now) {
      if (release.seen) for (const column of [...release.byColumn.keys()]) returnColumn(column);
      release.seen = null;
      return;
    }
    if (sameSight(now, release.seen)) return;
    release.seen = now;
    const { margin, hysteresis } = release.bound;
    for (const k of [...meshes.keys()]) {
      const [cx, , cz] = unpackKey(k);
      if (!mayShowChunk(cx, cz, margin + hysteresis)) releaseChunk(k, cx, cz);
    }
    returnAround(now.x, now.z, now.reach + margin);
    if (now.shadow) returnAround(now.shadow.x, now.shadow.z, now.shadow.radius + margin);
  }

  // Brings back the released columns within `reach` of (x, z) that some view
  // may show.
  function returnAround(x, z, reach) {
    if (release.byColumn.size === 0) return;
    const { margin } = release.bound;
    for (let cx = Math.floor((x - reach) / W); cx <= Math.floor((x + reach) / W); cx++) {
      for (let cz = Math.floor((z - reach) / D); cz <= Math.floor((z + reach) / D); cz++) {
        const column = packKey(cx, 0, cz);
        if (release.byColumn.has(column) && mayShowChunk(cx, cz, margin)) returnColumn(column);
      }
    }
  }

  // A change of what can be seen that comes from outside the frame loop (a
  // preset chosen in the pause menu, where the loop builds nothing): the
  // check runs now, and the returned chunks that the picture can show are
  // built at once rather than when play resumes.
  function recheck() {
    releaseFar();
    if (!release.seen) return;
    for (const k of [...release.returning]) {
      const [cx, cy, cz] = unpackKey(k);
      if (mayShowChunk(cx, cz, 0)) takeQueued(k, cx, cy, cz);
    }
  }

  // The returned chunks that go first this frame, at most `limit`, nearest
  // to the eye first (by their column's nearest point).
  function nearestReturning(limit) {
    const { returning, seen } = release;
    if (!release.nearestFirst || returning.size === 0) return [];
    const keys = [...returning];
    if (keys.length <= limit || !seen) return keys.slice(0, limit);
    const byDistance = keys.map((k) => {
      const [cx, , cz] = unpackKey(k);
      return { k, d: rectDistance(seen.x, seen.z, cx * W, cz * D, (cx + 1) * W, (cz + 1) * D) };
    });
    byDistance.sort((a, b) => a.d - b.d);
    return byDistance.slice(0, limit).map((entry) => entry.k);
  }

  function takeQueued(k, cx, cy, cz) {
    store.toBuild.delete(k);
    release.returning.delete(k);
    refreshChunk(cx, cy, cz);
  }

  function remeshTick(limit) {
    const { toBuild } = store;
    const first = nearestReturning(limit);
    for (const k of first) takeQueued(k, ...unpackKey(k));
    const taken = [];
    for (const k of toBuild) {
      if (first.length + taken.length >= limit) break;
      const [cx, cy, cz] = unpackKey(k);
      refreshChunk(cx, cy, cz);
      taken.push(k);
    }
    for (const k of taken) {
      toBuild.delete(k);
      release.returning.delete(k);
    }
    // A frame with rebuild budget to spare makes a spare buffer or two.
    if (first.length + taken.length < limit) pool.topUp(poolSettings.perQuietFrame);
  }

  // The player's own edit goes ahead of whatever else waits (a flood of
  // received edits in sight), so the next frame shows it.
  function queueOwn(k) {
    store.toBuild.add(k);
    release.returning.add(k);
  }

  store.hooks.queue = queue;
  store.hooks.queueOwn = queueOwn;
  return { meshes, stats, pool, release, buildChunk, refreshChunk, remeshTick, markGenerated, releaseFar, recheck, forgetChanges };
}

// Chunk meshes in the scene and the rebuild queue: one mesh per built chunk,
// replaced whole on every rebuild, the queue worked off under a budget.
import { BufferAttribute, BufferGeometry, Mesh, MeshLambertMaterial } from 'three';
import { packKey, unpackKey } from '../world/chunks.js';
import { FOG_BOUND, mayShow, rectDistance, viewSight } from './fog-bound.js';
import { vertexViews } from './mesh-job.js';
import { createMesher, faceTables, findFaces, floatsOf, MAIN_FACE_RULE, paddedCells, writeFaces } from './mesher.js';
import { view } from './view.js';
import { capacityOf, createVertexPool, POOL } from './vertex-pool.js';

// boundingSphere: computed at the build rather than at the first draw.
// queueNeighboursOnce: a chunk's first build after its terrain was generated
// queues its horizontal neighbours that have arrays.
export const MESH_STYLE = Object.freeze({ castShadow: true, receiveShadow: true, boundingSphere: false, queueNeighboursOnce: false });

// The settings of every chunk mesh's material, also read by whatever must
// build the same shader program before the first chunk exists.
export const CHUNK_MATERIAL = Object.freeze({ vertexColors: true });

// Added to the distance of a waiting chunk that has a mesh: every chunk
// without one is sent first.
const MESHED_AFTER = 1e9;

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
// chunk whose mesh is released. jobs: the page's job workers
// (jobs/job-pool.js), or null to build every mesh in place.
export function createChunkMeshes({
  store,
  scene,
  faceRule = MAIN_FACE_RULE,
  style = MESH_STYLE,
  release: releaseSettings = RELEASE,
  sight = () => viewSight(view, releaseSettings.bound),
  poolSettings = POOL,
  onRelease = () => {},
  jobs = null,
}) {
  const tables = faceTables(store.registry, faceRule);
  const mesher = createMesher(store.dims, tables);
  const { CHW: W, CHD: D } = store.dims;
  const meshes = new Map();
  const pool = createVertexPool(poolSettings);
  // The store's clock when each chunk's mesh was made.
  const builtAt = new Map();
  // jobs: meshes made by the job workers and shown, among the builds.
  const stats = { builds: 0, vertices: 0, jobs: 0 };
  // Chunks generated but not built since: the first-build marks.
  const firstBuild = new Set();

  function buildChunk(cx, cy, cz) {
    buildKey(packKey(cx, cy, cz), cx, cy, cz);
  }

  // Builds in place, now; a job for the chunk still out is then stale.
  function buildKey(k, cx, cy, cz) {
    waiting.delete(k);
    inFlight.delete(k);
    const data = store.cells(k, mesher.own);
    if (!data) {
      removeMesh(k);
      return;
    }
    const floats = floatsOf(findFaces(mesher, store.cells, data, cx, cy, cz));
    const old = meshes.get(k);
    const reused = old && reusableBuffer(old, floats);
    const arrays = vertexArrays(floats, reused || pool.take(floats));
    pool.noteBuild(floats);
    writeFaces(mesher, ...arrays, cx, cy, cz);
    placeMesh(k, cx, cy, cz, arrays, floats, !reused, store.clock);
  }

  // The mesh of chunk k from its vertex arrays, made from the cells as they
  // stood at `clock`, in place of the one it had. recycle: the old mesh's
  // buffer goes to the pool.
  function placeMesh(k, cx, cy, cz, [position, normal, color], floats, recycle, clock) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(position, 3));
    geometry.setAttribute('normal', new BufferAttribute(normal, 3));
    geometry.setAttribute('color', new BufferAttribute(color, 3));
    removeMesh(k, recycle);
    if (style.boundingSphere) geometry.computeBoundingSphere();
    const mesh = new Mesh(geometry, new MeshLambertMaterial(CHUNK_MATERIAL));
    mesh.castShadow = style.castShadow;
    mesh.receiveShadow = style.receiveShadow;
    meshes.set(k, mesh);
    builtAt.set(k, clock);
    scene.add(mesh);
    stats.builds++;
    stats.vertices += floats / 3;
    if (firstBuild.delete(k)) queueNeighbours(cx, cy, cz);
  }

  // Meshes made by the job workers. waiting: chunks to send when a worker
  // has room, with the frame they were asked for in; inFlight: chunks sent,
  // with the store's clock when their cells were copied out. A chunk is in
  // one of them at most, and a result whose entry is gone is dropped.
  // urgent: chunks that setBlock changed since the last frame: they are
  // built in place, ahead of every job.
  const waiting = new Map();
  const inFlight = new Map();
  const held = [];
  let sendOrder = null;
  const urgent = new Set();
  const useJobs = () => jobs !== null && !jobs.broken;
  let frame = 0;
  if (jobs) {
    jobs.broadcast({ setup: 'mesh', dims: store.dims, tables });
    jobs.onFree(sendWaiting);
    store.hooks.edited = (k) => urgent.add(k);
  }

  function sendLater(k, cx, cy, cz) {
    const sent = inFlight.get(k);
    if (sent) {
      if (unchangedSince(k, cx, cy, cz, sent.sentAt)) return;
      inFlight.delete(k);
    }
    if (!waiting.has(k)) wait(k, { cx, cy, cz, frame: sent?.frame ?? frame });
    sendWaiting();
  }

  function wait(k, entry) {
    waiting.set(k, entry);
    sendOrder = null;
  }

  // Fills the workers' room in sendOrder's order: the cells are copied out
  // when the job leaves, so it reads them as they stand then. A worker frees
  // room one job at a time, so the order is kept until a chunk is added or
  // the eye moves on.
  function sendWaiting() {
    if (jobs?.broken && waiting.size > 0 && !api.holdResults()) buildWithoutJobs();
    while (waiting.size > 0 && useJobs() && jobs.room() > 0) {
      sendOrder ??= orderWaiting();
      const k = sendOrder.pop();
      if (k === undefined) {
        // The rest wait for columns; ranked again when asked next.
        sendOrder = null;
        return;
      }
      const entry = waiting.get(k);
      if (!entry) continue;
      waiting.delete(k);
      send(k, entry);
    }
  }

  // Workers that failed leave their chunks to this thread: those the view
  // may show are built at once, the rest go in the queue.
  function buildWithoutJobs() {
    for (const [k, { cx, cy, cz }] of [...waiting]) {
      if (!release.seen || mayShowChunk(cx, cz, 0)) buildKey(k, cx, cy, cz);
      else store.toBuild.add(k);
    }
    waiting.clear();
  }

  // The waiting chunks to send, the next one last. Chunks without a mesh go
  // first (they are missing from the picture; the others show their last
  // mesh meanwhile), nearest to the eye first. A chunk near a column that a
  // worker is still filling waits for it: its mesh would be made again when
  // that comes.
  function orderWaiting() {
    const { seen } = release;
    const ranked = [];
    for (const [k, { cx, cz }] of waiting) {
      if (nearPendingColumn(cx, cz)) continue;
      const rebuild = meshes.has(k) ? MESHED_AFTER : 0;
      ranked.push({ k, d: rebuild + (seen ? rectDistance(seen.x, seen.z, cx * W, cz * D, (cx + 1) * W, (cz + 1) * D) : 0) });
    }
    ranked.sort((a, b) => b.d - a.d);
    return ranked.map((entry) => entry.k);
  }

  // A mesh reads its chunk and the four beside it, and a column's trees
  // write into the columns around it: a column within two of the chunk's
  // may still change what the mesh reads.
  function nearPendingColumn(cx, cz) {
    const pending = api.columnPending;
    for (let x = cx - 2; x <= cx + 2; x++) for (let z = cz - 2; z <= cz + 2; z++) if (pending(x, z)) return true;
    return false;
  }

  function send(k, entry) {
    const { cx, cy, cz } = entry;
    const data = store.cells(k, mesher.own);
    if (!data) {
      removeMesh(k);
      return;
    }
    const padded = paddedCells(mesher, store.cells, data, cx, cy, cz);
    const sent = { ...entry, sentAt: store.clock };
    inFlight.set(k, sent);
    jobs.post('mesh', { padded, cx, cy, cz }, [padded.buffer], (result) => arrive(k, sent, result));
  }

  // A result is shown only when nothing it was made from changed since its
  // cells were copied out; otherwise the chunk is sent again, as asked in
  // the same frame. Results are held while holdResults() says so.
  function arrive(k, sent, result) {
    if (inFlight.get(k) !== sent) return;
    if (api.holdResults()) {
      held.push([k, sent, result]);
      return;
    }
    inFlight.delete(k);
    const { cx, cy, cz, sentAt } = sent;
    if (result === null) {
      wait(k, sent);
      sendWaiting();
      return;
    }
    if (!unchangedSince(k, cx, cy, cz, sentAt)) {
      wait(k, sent);
      sendWaiting();
      return;
    }
    stats.jobs++;
    placeMesh(k, cx, cy, cz, vertexViews(result.buffer, result.floats), result.floats, true, sentAt);
  }

  // Chunks of the square asked for in an earlier frame that the view may
  // show and that have no mesh yet are built in place: a worker is at most
  // one frame late. Chunks beyond the square (made ahead of the player) come
  // when they come.
  function buildOverdue() {
    for (const pending of [waiting, inFlight]) {
      for (const [k, { cx, cy, cz, frame: asked }] of [...pending]) {
        if (asked < frame && !meshes.has(k) && inSquare(cx, cz) && (!release.seen || mayShowChunk(cx, cz, 0))) buildKey(k, cx, cy, cz);
      }
    }
  }

  function inSquare(cx, cz) {
    const { square } = api;
    return square === null || Math.max(Math.abs(cx - square.cx), Math.abs(cz - square.cz)) <= square.r;
  }

  // The edits since the last frame, built in place before anything else.
  function buildEdited(limit) {
    let built = 0;
    for (const k of urgent) {
      if (built < limit && store.toBuild.has(k)) {
        store.toBuild.delete(k);
        release.returning.delete(k);
        const [cx, cy, cz] = unpackKey(k);
        refreshChunk(cx, cy, cz, true);
        built++;
      }
    }
    urgent.clear();
    return built;
  }

  // No mesh waits for a worker.
  const settled = () => waiting.size === 0 && inFlight.size === 0 && held.length === 0;

  // The results held back, taken now.
  function placeHeld() {
    for (const [k, sent, result] of held.splice(0)) arrive(k, sent, result);
    sendWaiting();
  }

  // Builds waiting chunks in place for about `ms`, those the workers would
  // take last first: a thread that only waits for the workers (the first
  // frame's) lends them a hand. True when some were built.
  function helpWorkers(ms, clock = performance) {
    if (api.holdResults() || waiting.size === 0) return false;
    const end = clock.now() + ms;
    sendOrder ??= orderWaiting();
    let built = false;
    while (sendOrder.length > 0 && clock.now() < end) {
      const k = sendOrder.shift();
      const entry = waiting.get(k);
      if (!entry) continue;
      buildKey(k, entry.cx, entry.cy, entry.cz);
      built = true;
    }
    return built;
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
    return built !== undefined && unchangedSince(k, cx, cy, cz, built);
  }

  function unchangedSince(k, cx, cy, cz, built) {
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
  // built: its edits wait in its blocks until it comes back. With job
  // workers the build is a job, unless `now`.
  function refreshChunk(cx, cy, cz, now = false) {
    const k = packKey(cx, cy, cz);
    if (release.released.has(k)) return;
    if (release.seen && !mayShowChunk(cx, cz, release.bound.margin + release.bound.hysteresis)) {
      releaseChunk(k, cx, cz);
      return;
    }
    if (isCurrent(k, cx, cy, cz)) return;
    // While results are held, so are the builds of workers that failed.
    if ((useJobs() || api.holdResults()) && !now) sendLater(k, cx, cy, cz);
    else buildKey(k, cx, cy, cz);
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
    waiting.delete(k);
    inFlight.delete(k);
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
    sendOrder = null;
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
    sendWaiting();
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

  // inFrame: false for a tick before the first frame, which leaves the
  // workers their time.
  function remeshTick(limit, inFrame = true) {
    const { toBuild } = store;
    if (inFrame) frame++;
    if (inFrame && !settled()) buildOverdue();
    const edited = urgent.size > 0 ? buildEdited(limit) : 0;
    limit -= edited;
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
    sendWaiting();
  }

  // The player's own edit goes ahead of whatever else waits (a flood of
  // received edits in sight), so the next frame shows it.
  function queueOwn(k) {
    store.toBuild.add(k);
    release.returning.add(k);
  }

  store.hooks.queue = queue;
  store.hooks.queueOwn = queueOwn;
  // square: the columns streaming keeps generated ({ cx, cz, r }), or null
  // for all; columnPending(cx, cz): a worker is filling that column, or the
  // first square is not all in; holdResults(): results wait out of the scene
  // (placeHeld takes them). All set by streaming.
  const api = {
    meshes, stats, pool, release, buildChunk, refreshChunk, remeshTick, markGenerated, releaseFar, recheck, forgetChanges, settled,
    square: null,
    columnPending: () => false,
    holdResults: () => false,
    placeHeld,
    helpWorkers,
  };
  return api;
}

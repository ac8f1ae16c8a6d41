// Chunk meshes: the meshes in the scene (scene-meshes.js), the jobs that
// make them on the workers (mesh-dispatch.js, late-jobs.js), when a mesh is
// stale (stale-check.js), what can be seen (sight-release.js), and the
// rebuild queue's frame (rebuild-queue.js, under-player.js), joined here.
import { packKey } from '../world/chunks.js';
import { inSquare as inSquareOf } from '../world/square.js';
import { STREAMING } from '../world/streaming.js';
import { FOG_BOUND, viewSight } from './fog-bound.js';
import { createMeshDispatch } from './mesh-dispatch.js';
import { createMesher, faceTables, MAIN_FACE_RULE } from './mesher.js';
import { createRebuildQueue } from './rebuild-queue.js';
import { createSceneMeshes } from './scene-meshes.js';
import { createSightRelease } from './sight-release.js';
import { createStaleCheck } from './stale-check.js';
import { view } from './view.js';
import { POOL } from './vertex-pool.js';

// boundingSphere: computed at the build rather than at the first draw.
// queueNeighboursOnce: a chunk's first build after its terrain was generated
// queues its horizontal neighbours that have arrays. keepArrays: the page
// keeps each mesh's vertex arrays after the renderer has uploaded them (a
// test that reads them back); otherwise they go (upload-once.js).
export const MESH_STYLE = Object.freeze({
  castShadow: true, receiveShadow: true, boundingSphere: false, queueNeighboursOnce: false, keepArrays: false,
});

// The settings of every chunk mesh's material, also read by whatever must
// build the same shader program before the first chunk exists.
export const CHUNK_MATERIAL = Object.freeze({ vertexColors: true });

// Meshes that no view can show are released; their blocks stay. enabled:
// false keeps every mesh, as a yardstick for measuring. nearestFirst: chunks
// that come back are built before any other queued chunk, nearest to the eye
// first; false leaves them in the queue's order, as a yardstick.
// checksPerFrame: meshes looked at a frame for release once the eye has
// moved: a far view holds many thousands, and a mesh kept a few frames
// longer costs nothing the player sees. releasesPerFrame: meshes let go of
// in a frame at most, so that a view that shrinks at once (a nearer
// preset, a lower render distance, a long jump) makes no frame long;
// releaseMs: nor more than this time on releases.
// returnsWaiting: released chunks
// back in sight that wait in the rebuild queue at a time, nearest first: as
// many as the lite page's queue takes in a frame, so it never runs dry of
// them, but not the many thousands a far view brings back after a respawn
// all in one frame (the ground under the feet comes back outside this
// count). looksPerFrame: columns and blocks of columns looked at for them
// in a frame. square: meshes are kept only within the square streaming
// keeps generated, widened by the ring the workers make `ahead` of it, and
// released `hysteresis` chunks further out; null keeps whatever the fog
// lets be seen, which after a flight is far more than the square.
export const RELEASE = Object.freeze({
  enabled: true, nearestFirst: true, bound: FOG_BOUND, checksPerFrame: 4096, releasesPerFrame: 128, releaseMs: 1.5,
  returnsWaiting: 128, looksPerFrame: 1024,
  square: Object.freeze({ ahead: STREAMING.ahead, hysteresis: 1 }),
});

// sight(): what can be seen from where (fog-bound.js viewSight), or null
// while nothing is drawn, which releases nothing. onRelease(k): told of each
// chunk whose mesh is released. jobs: the page's job workers
// (jobs/job-pool.js), or null to build every mesh in place. now(): ms, the
// clock a mesh job's lateness is counted by.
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
  now = () => performance.now(),
}) {
  const tables = faceTables(store.registry, faceRule);
  const mesher = createMesher(store.dims, tables);
  const sceneMeshes = createSceneMeshes({ store, scene, mesher, style, material: CHUNK_MATERIAL, poolSettings });
  const stale = createStaleCheck({ store, builtAt: sceneMeshes.builtAt, inFlight: (k) => dispatch.sentAt(k) });
  // What streaming and sight say, read when needed: streaming sets square
  // and columnPending on the returned record (see below).
  const ask = {
    get square() {
      return api.square;
    },
    columnPending: (cx, cz) => api.columnPending(cx, cz),
    inSquare,
    mayShowNow: (cx, cz) => seeing.mayShowNow(cx, cz),
  };
  const dispatch = createMeshDispatch({
    store, jobs, mesher, tables, sceneMeshes, unchangedSince: stale.unchangedSince, buildInPlace: buildKey, ask, now,
  });
  const seeing = createSightRelease({
    store, sceneMeshes, sight, square: () => api.square, settings: releaseSettings, forget: dispatch.forget, onRelease,
    onMoved: ({ cx, cz }) => {
      dispatch.recentre(cx, cz);
      queue.sightMoved();
    },
  });
  const { release } = seeing;
  // Chunks that setBlock changed since the last frame: built in place, ahead
  // of every job.
  const urgent = new Set();
  if (jobs) store.hooks.edited = (k) => urgent.add(k);
  const queue = createRebuildQueue({ store, release, sceneMeshes, dispatch, refresh: refreshChunk, ask, poolSettings, urgent });

  function buildChunk(cx, cy, cz) {
    buildKey(packKey(cx, cy, cz), cx, cy, cz);
  }

  // Builds in place, now; a job for the chunk still out is then stale.
  function buildKey(k, cx, cy, cz) {
    dispatch.forget(k);
    sceneMeshes.build(k, cx, cy, cz);
  }

  // Builds the chunk unless its mesh is current; a chunk out of sight is not
  // built. With job workers the build is a job, unless `now`.
  function refreshChunk(cx, cy, cz, now = false) {
    const k = packKey(cx, cy, cz);
    if (!seeing.mayBuild(k, cx, cz)) return;
    if (stale.isCurrent(k, cx, cy, cz)) return;
    if (dispatch.useJobs() && !now) dispatch.sendLater(k, cx, cy, cz);
    else buildKey(k, cx, cy, cz);
  }

  function inSquare(cx, cz) {
    const { square } = api;
    return square === null || inSquareOf(square, cx, cz);
  }

  function markGenerated(cx, cy, cz) {
    sceneMeshes.markGenerated(cx, cy, cz);
    dispatch.columnCame(cx, cz);
  }

  // Outside the frame loop every chunk in sight comes back at once.
  function recheck() {
    seeing.releaseFar(Infinity, true);
    if (release.seen) queue.takeReturnedInSight(seeing.mayShowNow);
  }

  // A GPU context that came back holds none of the meshes' buffers, and the
  // page no longer holds their arrays: every mesh is made again from the
  // blocks at once (by the workers when there are some, nearest first), as
  // a paused game builds nothing.
  function buildAllAgain() {
    for (const k of sceneMeshes.dropAll()) {
      dispatch.forget(k);
      store.toBuild.add(k);
      release.returning.add(k);
    }
    queue.takeReturnedInSight(() => true);
  }

  // square: the columns streaming keeps generated ({ cx, cz, r }), its
  // middle the player's, or null for all; columnPending(cx, cz): a worker is
  // filling that column, or the first square is not all in. Both set by
  // streaming.
  const api = {
    meshes: sceneMeshes.meshes,
    group: sceneMeshes.group,
    material: sceneMeshes.material,
    stats: sceneMeshes.stats,
    pool: sceneMeshes.pool,
    release,
    buildChunk,
    refreshChunk,
    remeshTick: queue.remeshTick,
    markGenerated,
    releaseFar: seeing.releaseFar,
    recheck,
    buildAllAgain,
    forgetChanges: stale.forgetChanges,
    settled: dispatch.settled,
    square: null,
    columnPending: () => false,
    helpWorkers: dispatch.helpWorkers,
  };
  return api;

}

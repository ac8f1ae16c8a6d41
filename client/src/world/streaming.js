// Chunk streaming: keeps the square of chunk columns around the player
// generated and drawn. Columns are generated once and their blocks kept for
// the page's life; meshes that no view can show are released and come back
// through the rebuild queue (chunk-meshes.js).
//
// With job workers, the columns of a ring beyond the square (`ahead`) are
// filled by the workers before the player gets there, and their meshes made
// there too, so crossing a chunk border finds its new columns ready. A
// square column that no worker has brought back by the frame it is needed
// in is generated in place, as without workers.
import { packKey } from './chunks.js';
import { genChunk, terrainIds } from './terrain.js';

export const STREAMING = Object.freeze({ renderDistance: 6, ahead: 1 });

// The four horizontal neighbours of a chunk as dx, dz, in building order.
const SIDES = [-1, 0, 1, 0, 0, -1, 0, 1];

// jobs: the page's job workers (jobs/job-pool.js), or null to generate every
// column in place.
export function createStreaming({
  store, generator, chunkMeshes, renderDistance = STREAMING.renderDistance, ahead = STREAMING.ahead, jobs = null,
}) {
  const { CHW: W, CHD: D } = store.dims;
  // Column keys of the generated columns: the store's record, which genChunk
  // adds to.
  const { generated } = store;
  // Columns out with the workers, in the order asked: key -> the job's own
  // record, so an answer for a column generated in place meanwhile finds its
  // record gone. Answers are taken in this order whatever order they come
  // in: the trees draw the page's random numbers column by column.
  const asked = new Map();
  // The columns to ask for next, as x, z pairs from `next` on.
  const wanted = { list: [], next: 0, cx: NaN, cz: NaN, reach: -1 };
  // spawning: the first square's columns made so far (x, z pairs), or null.
  // Meshes are made as their columns come in, but kept out of the scene
  // until all are: making a mesh takes the page's random numbers, which the
  // trees take too, so the spawn is the one made in place.
  const state = { renderDistance, generated, asked, spawning: null, ensureAround, spawnAround, whenSpawned };
  const spawned = [];
  const useJobs = () => jobs !== null && !jobs.broken;

  if (jobs) {
    jobs.broadcast({ setup: 'column', dims: store.dims, ids: terrainIds(store.registry), seed: generator.seed, terrain: generator.terrain });
    // Asked ahead of the meshes: a mesh made before its neighbours' columns
    // come back would be made again.
    jobs.onFree(askWanted, { first: true });
    chunkMeshes.columnPending = (cx, cz) => {
      const k = packKey(cx, 0, cz);
      return asked.has(k) || (state.spawning !== null && !generated.has(k));
    };
    chunkMeshes.holdResults = () => state.spawning !== null;
  }

  function ensureAround(px, pz) {
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    const r = state.renderDistance;
    chunkMeshes.square = { cx, cz, r };
    // A spawn whose workers did not answer before the first frame ends here.
    const fresh = state.spawning ? takeSpawn() : [];
    for (let x = cx - r; x <= cx + r; x++) {
      for (let z = cz - r; z <= cz + r; z++) {
        if (generated.has(packKey(x, 0, z))) continue;
        generate(x, z, null);
        fresh.push(x, z);
      }
    }
    if (fresh.length) drawFresh(fresh);
    for (const done of spawned.splice(0)) done();
    if (useJobs()) wantAround(cx, cz, r + ahead);
    chunkMeshes.releaseFar();
  }

  // The first square, the columns under the spawn and around it first (the
  // feet are placed on them). With workers, those are made here and the
  // rest by the workers; world.settled() tells when they are back and drawn.
  function spawnAround(px, pz) {
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    const r = state.renderDistance;
    chunkMeshes.square = { cx, cz, r };
    const n = Math.min(1, r);
    const near = (x, z) => Math.abs(x - cx) <= n && Math.abs(z - cz) <= n;
    const rest = [];
    for (let x = cx - r; x <= cx + r; x++) for (let z = cz - r; z <= cz + r; z++) if (!near(x, z)) rest.push(x, z);
    const fresh = [];
    for (let x = cx - n; x <= cx + n; x++) for (let z = cz - n; z <= cz + n; z++) fresh.push(x, z);
    if (useJobs()) Object.assign(wanted, { list: rest, next: 0, cx, cz, reach: -1 });
    else fresh.push(...rest);
    for (let i = 0; i < fresh.length; i += 2) generate(fresh[i], fresh[i + 1], null);
    if (useJobs()) state.spawning = fresh;
    drawFresh(fresh);
    askWanted();
    chunkMeshes.releaseFar();
  }

  function generate(x, z, filled) {
    asked.delete(packKey(x, 0, z));
    genChunk(generator, x, z, filled);
    chunkMeshes.markGenerated(x, 0, z);
  }

  // The columns of the square of `reach` around (cx, cz) not made yet,
  // nearest ring first.
  function wantAround(cx, cz, reach) {
    if (wanted.cx !== cx || wanted.cz !== cz || wanted.reach !== reach) {
      const list = [];
      for (let ring = 1; ring <= reach; ring++) {
        for (let x = cx - ring; x <= cx + ring; x++) {
          const step = x === cx - ring || x === cx + ring ? 1 : 2 * ring;
          for (let z = cz - ring; z <= cz + ring; z += step) if (!generated.has(packKey(x, 0, z))) list.push(x, z);
        }
      }
      Object.assign(wanted, { list, next: 0, cx, cz, reach });
    }
    askWanted();
  }

  // Asks the workers for the wanted columns, in order, while they have room.
  function askWanted() {
    const { list } = wanted;
    while (wanted.next < list.length && useJobs()) {
      const x = list[wanted.next];
      const z = list[wanted.next + 1];
      const k = packKey(x, 0, z);
      if (!generated.has(k) && !asked.has(k) && !ask(k, x, z)) return;
      wanted.next += 2;
    }
  }

  function ask(k, x, z) {
    const job = { x, z, answered: false, cells: null };
    // The spawn's columns are all sent at once: the first frame waits for
    // every one of them, in this order.
    const beyondRoom = state.spawning !== null;
    if (!jobs.post('column', { cx: x, cz: z }, [], (result) => arrive(k, job, result), { beyondRoom })) return false;
    asked.set(k, job);
    return true;
  }

  // A column back from a worker goes into the store (between frames, like a
  // received edit) once every column asked before it is in, its trees and
  // what it writes beyond its chunk made here. Workers that failed leave
  // their columns to this thread, those of the spawn too.
  function arrive(k, job, result) {
    if (asked.get(k) !== job) return;
    Object.assign(job, { answered: true, cells: result?.cells ?? null });
    const fresh = [];
    for (const first of asked.values()) {
      if (!first.answered) break;
      generate(first.x, first.z, first.cells);
      fresh.push(first.x, first.z);
    }
    if (!state.spawning) {
      drawFresh(fresh);
      return;
    }
    state.spawning.push(...fresh);
    if (asked.size === 0 && !useJobs()) spawnInPlace();
    if (asked.size === 0 && wanted.next >= wanted.list.length) endSpawn();
    else drawFresh(fresh);
  }

  function endSpawn() {
    drawFresh(takeSpawn());
    for (const done of spawned.splice(0)) done();
  }

  // The spawn's columns, its meshes made so far taken into the scene.
  function takeSpawn() {
    const fresh = state.spawning;
    state.spawning = null;
    chunkMeshes.placeHeld();
    return fresh;
  }

  // done() runs once the first square is all in: at once without workers.
  function whenSpawned(done) {
    if (state.spawning) spawned.push(done);
    else done();
  }

  function spawnInPlace() {
    const { list } = wanted;
    for (; wanted.next < list.length; wanted.next += 2) {
      const [x, z] = [list[wanted.next], list[wanted.next + 1]];
      if (generated.has(packKey(x, 0, z))) continue;
      generate(x, z, null);
      state.spawning.push(x, z);
    }
  }

  // Each new chunk is drawn, then its four neighbours with arrays, so that
  // the faces they drew toward the missing chunk go. No block changes between
  // these builds, so a chunk built several times would get the same mesh each
  // time: only its last build in the sequence is made.
  function drawFresh(fresh) {
    const order = [];
    for (let i = 0; i < fresh.length; i += 2) {
      const x = fresh[i];
      const z = fresh[i + 1];
      order.push(x, z);
      for (let s = 0; s < SIDES.length; s += 2) {
        if (store.hasChunk(packKey(x + SIDES[s], 0, z + SIDES[s + 1]))) order.push(x + SIDES[s], z + SIDES[s + 1]);
      }
    }
    const last = new Set();
    const builds = [];
    for (let i = order.length - 2; i >= 0; i -= 2) {
      const k = packKey(order[i], 0, order[i + 1]);
      if (last.has(k)) continue;
      last.add(k);
      builds.push(order[i], order[i + 1]);
    }
    for (let i = builds.length - 2; i >= 0; i -= 2) chunkMeshes.refreshChunk(builds[i], 0, builds[i + 1]);
  }

  return state;
}

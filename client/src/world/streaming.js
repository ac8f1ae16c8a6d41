// Chunk streaming: keeps the square of chunk columns around the player
// generated and drawn. Columns are generated once and their blocks kept for
// the page's life; meshes that no view can show are released and come back
// through the rebuild queue (chunk-meshes.js).
//
// With job workers, the columns of a ring beyond the square (`ahead`) are
// made by the workers, trees and all, before the player gets there, and
// their meshes made there too, so crossing a chunk border finds its new
// columns ready. An answer is taken as it comes: a column's trees do not
// depend on the order columns are made in (terrain.js). A square column
// that no worker has brought back by the frame it is needed in is generated
// in place, as without workers.
import { packKey, unpackKey } from './chunks.js';
import { genChunk, terrainIds, treeSeedOf } from './terrain.js';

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
  // Columns out with the workers: key -> the job's own record, so that an
  // answer for a column generated in place meanwhile finds its record gone.
  const asked = new Map();
  // The columns to ask for next, as x, z pairs from `next` on.
  const wanted = { list: [], next: 0, cx: NaN, cz: NaN, reach: -1 };
  // spawning: the keys of the first square's columns not made yet, while the
  // workers make them (null otherwise); spawnAsked: how many of them are
  // still out. The first frame waits for them (whenSpawned).
  const state = { renderDistance, generated, asked, spawning: null, ensureAround, askSpawn, spawnAround, whenSpawned };
  let spawnAsked = 0;
  const spawned = [];
  const useJobs = () => jobs !== null && !jobs.broken;

  // The workers learn the columns' tables with the first column asked, once
  // the tree seed is drawn. A test's own tree draw (terrain.js createTerrain
  // `trees`) stays on the page: the workers draw from the tree seed.
  let told = false;
  function tellWorkers() {
    told = true;
    const { seed, terrain } = generator;
    jobs.broadcast({ setup: 'column', dims: store.dims, ids: terrainIds(store.registry), seed, terrain, treeSeed: treeSeedOf(generator) });
  }

  if (jobs) {
    // Asked ahead of the meshes: a mesh made before its neighbours' columns
    // come back would be made again.
    jobs.onFree(askWanted, { first: true });
    chunkMeshes.columnPending = (cx, cz) => {
      const k = packKey(cx, 0, cz);
      return asked.has(k) || state.spawning?.has(k) === true;
    };
  }

  function ensureAround(px, pz) {
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    const r = state.renderDistance;
    chunkMeshes.square = { cx, cz, r };
    // A spawn whose workers did not answer before the first frame ends here:
    // what is missing is made in place below.
    state.spawning = null;
    const fresh = [];
    for (let x = cx - r; x <= cx + r; x++) {
      for (let z = cz - r; z <= cz + r; z++) {
        if (generated.has(packKey(x, 0, z))) continue;
        generate(x, z);
        fresh.push(x, z);
      }
    }
    if (fresh.length) drawFresh(fresh);
    for (const done of spawned.splice(0)) done();
    if (useJobs()) wantAround(cx, cz, r + ahead);
    chunkMeshes.releaseFar();
  }

  // The first square's columns beyond the 3 x 3 under the spawn, asked of
  // the workers all at once; world.settled() tells when they are back and
  // drawn. The tree seed is drawn here, with workers or without, so that the
  // trees are the same either way. hereAtSpawn: the columns left to this
  // thread, the 3 x 3 first (all of the square without workers).
  let hereAtSpawn = null;
  function askSpawn(px, pz) {
    treeSeedOf(generator);
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    const r = state.renderDistance;
    chunkMeshes.square = { cx, cz, r };
    // The 3 x 3 under the spawn, or its one column in a square as small.
    const n = Math.min(1, r);
    const under = [];
    const rest = [];
    for (let x = cx - r; x <= cx + r; x++) {
      for (let z = cz - r; z <= cz + r; z++) (Math.abs(x - cx) <= n && Math.abs(z - cz) <= n ? under : rest).push(x, z);
    }
    if (!useJobs()) {
      hereAtSpawn = [...under, ...rest];
      return;
    }
    hereAtSpawn = under;
    Object.assign(wanted, { list: rest, next: 0, cx, cz, reach: -1 });
    state.spawning = new Set();
    for (let i = 0; i < rest.length; i += 2) state.spawning.add(packKey(rest[i], 0, rest[i + 1]));
    askWanted();
  }

  // The first square: the 3 x 3 columns under the spawn made here (the feet
  // are placed on them), and without workers the rest too.
  function spawnAround(px, pz) {
    if (hereAtSpawn === null) askSpawn(px, pz);
    for (let i = 0; i < hereAtSpawn.length; i += 2) generate(hereAtSpawn[i], hereAtSpawn[i + 1]);
    drawFresh(hereAtSpawn);
    askWanted();
    chunkMeshes.releaseFar();
  }

  // made: a column job's answer, or undefined to make it here (terrain.js genChunk).
  function generate(x, z, made = undefined) {
    const k = packKey(x, 0, z);
    asked.delete(k);
    state.spawning?.delete(k);
    genChunk(generator, x, z, made);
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
    const job = { x, z };
    // The spawn's columns are all sent at once: the first frame waits for
    // every one of them.
    const spawn = state.spawning?.has(k) === true;
    if (!told) tellWorkers();
    if (!jobs.post('column', { cx: x, cz: z }, [], (result) => arrive(k, job, result, spawn), { beyondRoom: spawn })) return false;
    asked.set(k, job);
    if (spawn) spawnAsked++;
    return true;
  }

  // A column back from a worker goes into the store at once (between
  // frames, like a received edit) and is drawn. One the workers failed on or
  // gave up is left to the frame that needs it: a square column is made in
  // place then, never many of them in one callback.
  function arrive(k, job, result, spawn) {
    if (asked.get(k) === job) take(k, job, result, spawn);
    if (spawn && --spawnAsked === 0) endSpawn();
  }

  function take(k, job, result, spawn) {
    asked.delete(k);
    if (result) {
      generate(job.x, job.z, result.column);
      drawFresh([job.x, job.z]);
    } else if (spawn && !useJobs()) {
      spawnHere();
    }
  }

  // Workers that failed during the spawn leave its columns to this thread,
  // at once, as without workers: the first frame waits for them anyway.
  function spawnHere() {
    const fresh = [];
    for (const k of [...state.spawning]) {
      const [x, , z] = unpackKey(k);
      generate(x, z);
      fresh.push(x, z);
    }
    drawFresh(fresh);
  }

  // Every column of the spawn asked for has answered: the first frame may
  // come, and makes in place what the workers did not bring.
  function endSpawn() {
    if (state.spawning?.size === 0) state.spawning = null;
    for (const done of spawned.splice(0)) done();
  }

  // done() runs once the first square's workers have all answered: at once without workers.
  function whenSpawned(done) {
    if (state.spawning && spawnAsked > 0) spawned.push(done);
    else done();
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

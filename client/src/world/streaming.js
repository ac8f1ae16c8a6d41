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
  const generated = new Set();
  // Columns out with the workers: key -> the job's own record, so an answer
  // for a column generated in place meanwhile finds its record gone.
  const asked = new Map();
  // Where the columns ahead are wanted: the centre column and the reach, and
  // whether every one of them is generated or asked for.
  const wanted = { cx: 0, cz: 0, reach: -1, complete: true };
  const state = { renderDistance, generated, asked, ensureAround, spawnAround };
  const useJobs = () => jobs !== null && !jobs.broken;

  if (jobs) {
    jobs.broadcast({ setup: 'column', dims: store.dims, ids: terrainIds(store.registry), seed: generator.seed, terrain: generator.terrain });
    // Asked ahead of the meshes: a mesh made before its neighbours' columns
    // come back would be made again.
    jobs.onFree(askAhead, { first: true });
    chunkMeshes.columnPending = (cx, cz) => asked.has(packKey(cx, 0, cz));
  }

  function ensureAround(px, pz) {
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    const r = state.renderDistance;
    chunkMeshes.square = { cx, cz, r };
    const fresh = [];
    for (let x = cx - r; x <= cx + r; x++) {
      for (let z = cz - r; z <= cz + r; z++) {
        if (generated.has(packKey(x, 0, z))) continue;
        generate(x, z, null);
        fresh.push(x, z);
      }
    }
    if (fresh.length) drawFresh(fresh);
    if (useJobs()) want(cx, cz, r + ahead);
    chunkMeshes.releaseFar();
  }

  // The first square: with workers, the columns under the spawn and around
  // it are made here (the feet are placed on them), the rest by the workers,
  // all at once; world.settled() tells when they are back and drawn.
  function spawnAround(px, pz) {
    if (!useJobs()) {
      ensureAround(px, pz);
      return;
    }
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    chunkMeshes.square = { cx, cz, r: state.renderDistance };
    const fresh = [];
    for (let x = cx - 1; x <= cx + 1; x++) {
      for (let z = cz - 1; z <= cz + 1; z++) {
        generate(x, z, null);
        fresh.push(x, z);
      }
    }
    drawFresh(fresh);
    want(cx, cz, state.renderDistance);
    chunkMeshes.releaseFar();
  }

  function generate(x, z, filled) {
    const k = packKey(x, 0, z);
    generated.add(k);
    asked.delete(k);
    genChunk(generator, x, z, filled);
    chunkMeshes.markGenerated(x, 0, z);
  }

  function want(cx, cz, reach) {
    if (wanted.cx !== cx || wanted.cz !== cz || wanted.reach !== reach) Object.assign(wanted, { cx, cz, reach, complete: false });
    askAhead();
  }

  // Asks the workers for the wanted columns not generated yet, nearest ring
  // first, while they have room.
  function askAhead() {
    if (wanted.complete || !useJobs()) return;
    const { cx, cz, reach } = wanted;
    for (let ring = 0; ring <= reach; ring++) {
      for (let x = cx - ring; x <= cx + ring; x++) {
        const step = x === cx - ring || x === cx + ring ? 1 : 2 * ring;
        for (let z = cz - ring; z <= cz + ring; z += Math.max(step, 1)) {
          const k = packKey(x, 0, z);
          if (generated.has(k) || asked.has(k)) continue;
          if (!ask(k, x, z)) return;
        }
      }
    }
    wanted.complete = true;
  }

  function ask(k, x, z) {
    const job = { x, z };
    if (!jobs.post('column', { cx: x, cz: z }, [], (result) => arrive(k, job, result))) return false;
    asked.set(k, job);
    return true;
  }

  // A column back from a worker goes into the store at once (between
  // frames, like a received edit), its trees and what it writes beyond its
  // chunk made here. Workers that failed leave it to this thread.
  function arrive(k, job, result) {
    if (asked.get(k) !== job) return;
    generate(job.x, job.z, result?.cells ?? null);
    drawFresh([job.x, job.z]);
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

// Chunk streaming: keeps the square of chunk columns around the player
// generated and drawn. Columns are generated once and their blocks kept for
// the page's life; meshes that no view can show are released and come back
// through the rebuild queue (chunk-meshes.js).
//
// With job workers, the columns of a ring beyond the square (`ahead`) are
// made by the workers, trees and all, before the player gets there, and
// their meshes made there too, so crossing a chunk border finds its new
// columns ready (column-jobs.js). An answer is taken as it comes: a
// column's trees do not depend on the order columns are made in
// (terrain.js). A square column that no worker has brought back by the
// frame it is needed in is generated in place, as without workers.
import { jobsUsable } from '../jobs/job-pool.js';
import { packKey } from './chunks.js';
import { createColumnJobs } from './column-jobs.js';
import { drawFresh } from './fresh-draw.js';
import { genChunk, treeSeedOf } from './terrain.js';

export const STREAMING = Object.freeze({ renderDistance: 6, ahead: 1 });

// jobs: the page's job workers (jobs/job-pool.js), or null to generate every
// column in place.
export function createStreaming({
  store, generator, chunkMeshes, renderDistance = STREAMING.renderDistance, ahead = STREAMING.ahead, jobs = null,
}) {
  const { CHW: W, CHD: D } = store.dims;
  // Column keys of the generated columns: the store's record, which genChunk
  // adds to.
  const { generated } = store;
  const columns = createColumnJobs({ store, generator, jobs, make: (x, z, column) => makeAndDraw([x, z], column) });
  // asked: the columns out with the workers; spawning: the first square's
  // columns not made yet, while the workers make them, else null.
  const state = {
    renderDistance,
    generated,
    asked: columns.asked,
    get spawning() {
      return columns.spawning;
    },
    ensureAround,
    askSpawn,
    spawnAround,
    whenSpawned: columns.whenSpawned,
  };

  if (jobs) {
    // Asked ahead of the meshes: a mesh made before its neighbours' columns
    // come back would be made again.
    jobs.onFree(columns.askWanted, { first: true });
    chunkMeshes.columnPending = (cx, cz) => columns.pending(packKey(cx, 0, cz));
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
        generate(x, z);
        fresh.push(x, z);
      }
    }
    if (fresh.length) drawFresh(store, chunkMeshes, fresh);
    // A spawn whose workers did not answer before the first frame ends
    // here: what was missing was made above.
    if (columns.spawning) columns.endSpawn();
    if (jobsUsable(jobs)) columns.wantAround(cx, cz, r + ahead);
    chunkMeshes.releaseFar();
  }

  // The first square's columns beyond the one under the spawn, asked of the
  // workers all at once, the 3 x 3 around it first; world.settled() tells
  // when they are back and drawn. The tree seed is drawn here, with workers
  // or without, so that the trees are the same either way. hereAtSpawn: the
  // columns left to this thread: the spawn's own (the feet are placed on
  // its top), and without workers the rest of the square, the 3 x 3 first.
  let hereAtSpawn = null;
  function askSpawn(px, pz) {
    treeSeedOf(generator);
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    const r = state.renderDistance;
    chunkMeshes.square = { cx, cz, r };
    // The 3 x 3 around the spawn's column, or none in a square as small.
    const n = Math.min(1, r);
    const under = [];
    const rest = [];
    for (let x = cx - r; x <= cx + r; x++) {
      for (let z = cz - r; z <= cz + r; z++) {
        if (x === cx && z === cz) continue;
        (Math.abs(x - cx) <= n && Math.abs(z - cz) <= n ? under : rest).push(x, z);
      }
    }
    if (!jobsUsable(jobs)) {
      hereAtSpawn = [cx, cz, ...under, ...rest];
      return;
    }
    hereAtSpawn = [cx, cz];
    columns.askSpawn([...under, ...rest], cx, cz);
  }

  // The first square: the columns left to this thread made and drawn.
  function spawnAround(px, pz) {
    if (hereAtSpawn === null) askSpawn(px, pz);
    for (let i = 0; i < hereAtSpawn.length; i += 2) generate(hereAtSpawn[i], hereAtSpawn[i + 1]);
    drawFresh(store, chunkMeshes, hereAtSpawn);
    if (jobs) columns.askWanted();
    chunkMeshes.releaseFar();
  }

  // made: a column job's answer, or undefined to make it here (terrain.js genChunk).
  function generate(x, z, made = undefined) {
    columns.made(packKey(x, 0, z));
    genChunk(generator, x, z, made);
    chunkMeshes.markGenerated(x, 0, z);
  }

  function makeAndDraw(fresh, column) {
    generate(fresh[0], fresh[1], column);
    drawFresh(store, chunkMeshes, fresh);
  }

  return state;
}

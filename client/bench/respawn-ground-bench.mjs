// A death on the way home in Node: a far view's chunks released by a long
// flight come back into sight while the player flies home, and the player
// dies with returns waiting near where it was. Prints the frames, from the
// respawn's first, drawn without the 5 x 5 chunks under the feet all having
// meshes (the goal is 0), for job workers that answer 2 and 6 mesh jobs a
// frame, and the returns waiting when the player died. Asserts nothing.
//
//   node client/bench/respawn-ground-bench.mjs
//   RESPAWN_BEFORE=dir   a source tree holding client/src and
//                        client/test-support, run the same way in the same
//                        process as a yardstick, e.g. an older checkout or one from
//                        `git archive <commit> client/src client/test-support | tar -x -C dir`
//
// The world: one stone in each chunk of a disc of columns 64 chunks wide
// around the spawn, drawn, then released by a flight far away. The view is
// that of render distance 16 under the "cosmos" fog at 320 x 200 (the
// square 16 around the player, a reach of 934 blocks). The player flies
// home along x at 4 blocks a frame from 90 chunks out, on a clock of 60
// frames a second, and dies on the way (at each of the places listed), put
// back at the spawn in one frame; each frame runs the release check and
// the rebuild tick (48), and the workers answer between frames.
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Scene } from 'three';

const here = resolve(new URL('../..', import.meta.url).pathname);
const TREES = [['with the change', here], ['before it', process.env.RESPAWN_BEFORE]].filter(([, dir]) => dir);
const RADIUS = 64; // chunks of the disc
const SQUARE = 16; // render distance
const REACH = 934; // blocks: the cosmos fog's reach at 320 x 200
const FRAME_MS = 1000 / 60;
const STEP = 4; // blocks a frame on the way home
const FROM_X = 90 * 16; // where the way home starts
const DEATHS = [60 * 16, 40 * 16, 20 * 16]; // feet x at the death
const BUDGET = 48;
const STONE = 3;
const AFTER = 30; // frames watched after the respawn

async function load(dir) {
  const from = (path) => import(pathToFileURL(join(dir, path)).href);
  const [{ createChunkMeshes }, { createChunkStore, packKey }, { createFakeJobs }] = await Promise.all([
    from('client/src/render/chunk-meshes.js'), from('client/src/world/chunks.js'), from('client/test-support/fake-jobs.mjs')]);
  return { createChunkMeshes, createChunkStore, packKey, createFakeJobs };
}

// A world drawn and then released by a flight out of sight.
function releasedWorld({ createChunkMeshes, createChunkStore, createFakeJobs }) {
  const store = createChunkStore();
  const jobs = createFakeJobs({ size: 2, perWorker: 2 });
  const clock = { t: 0 };
  const eye = { x: 8, z: 8, reach: REACH, shadow: null };
  const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, sight: () => ({ ...eye }), now: () => clock.t });
  const frame = (x, answers) => {
    clock.t += FRAME_MS;
    eye.x = x;
    chunkMeshes.square = { cx: Math.floor(x / 16), cz: Math.floor(eye.z / 16), r: SQUARE };
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(BUDGET);
    jobs.deliver(answers);
  };
  frame(8, 0);
  for (let cx = -RADIUS; cx <= RADIUS; cx++) {
    for (let cz = -RADIUS; cz <= RADIUS; cz++) {
      if (cx * cx + cz * cz > RADIUS * RADIUS) continue;
      store.writeBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, false);
      chunkMeshes.buildChunk(cx, 0, cz);
    }
  }
  store.toBuild.clear();
  for (let i = 0; i < 40 && chunkMeshes.meshes.size > 0; i++) frame(1e5, Infinity);
  return { chunkMeshes, frame };
}

async function run(dir, answers, deathX) {
  const modules = await load(dir);
  const { chunkMeshes, frame } = releasedWorld(modules);
  for (let x = FROM_X; x > deathX; x -= STEP) frame(x, answers);
  const waiting = chunkMeshes.release.returning.size;
  const under = [];
  for (let cx = -2; cx <= 2; cx++) for (let cz = -2; cz <= 2; cz++) under.push(modules.packKey(cx, 0, cz));
  let without = 0;
  let firstMs = 0;
  for (let f = 0; f < AFTER; f++) {
    const t0 = performance.now();
    frame(8, answers);
    if (f === 0) firstMs = performance.now() - t0;
    if (!under.every((k) => chunkMeshes.meshes.has(k))) without++;
    else break;
  }
  return { waiting, without, firstMs };
}

console.log(`death on the way home: render distance ${SQUARE}, reach ${REACH} blocks, ${STEP} blocks a frame from x = ${FROM_X}, ` +
  `a budget of ${BUDGET}; frames from the respawn's first without the 5 x 5 under the feet (goal 0; ${AFTER} = never in ${AFTER})`);
console.log(`${'tree'.padEnd(16)} answers  died at x  returns waiting  frames without ground  respawn frame ms`);
for (const [name, dir] of TREES) {
  for (const answers of [2, 6]) {
    for (const deathX of DEATHS) {
      const r = await run(dir, answers, deathX);
      console.log(`${name.padEnd(16)} ${String(answers).padStart(7)} ${String(deathX).padStart(10)} ${String(r.waiting).padStart(16)} ` +
        `${String(r.without).padStart(22)} ${r.firstMs.toFixed(1).padStart(17)}`);
    }
  }
}

// A shrinking view in Node: some 12,000 chunk meshes in the scene, then the
// view shrinks at once (a nearer preset, a lower render distance, a long
// jump), and the release check lets them go a frame's share a frame.
// Prints each frame's own work (the release check and the rebuild tick, in
// ms) until the check is done: the first frames one by one, then p50, p99,
// max and the frames at or over the goal, and the scene's children before
// and after. The goal is under 4 ms a
// frame. Asserts nothing.
//
//   node --expose-gc client/bench/shrink-bench.mjs
//   SHRINK_BEFORE=dir   a source tree holding client/src and
//                       client/test-support, run the same way in the same
//                       process as a yardstick (e.g. an older checkout)
//   SHRINK_RUNS=3       shrinks timed per tree (each on a world of its own)
//
// The world: one stone in each chunk of a square of 110 x 110 columns around
// the spawn, all drawn. The view: the eye at the spawn, a reach of 1,800
// blocks and a square of 60 around it (as far as it goes); then a reach of
// 100 blocks and the square of render distance 2. Each frame runs the
// release check and the rebuild tick (48), and nothing else.
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Scene } from 'three';

const here = resolve(new URL('../..', import.meta.url).pathname);
const TREES = [['with the change', here], ['before it', process.env.SHRINK_BEFORE]].filter(([, dir]) => dir);
const RUNS = Number(process.env.SHRINK_RUNS ?? 3);
const HALF = 55; // columns each side of the spawn's
const FAR = { reach: 1800, r: 60 };
const NEAR = { reach: 100, r: 2 };
const BUDGET = 48;
const STONE = 3;
const QUIET = 3;
const MOST_FRAMES = 400;
const GOAL_MS = 4;

async function load(dir) {
  const from = (path) => import(pathToFileURL(join(dir, path)).href);
  const [{ createChunkMeshes }, { createChunkStore }] = await Promise.all([
    from('client/src/render/chunk-meshes.js'), from('client/src/world/chunks.js')]);
  return { createChunkMeshes, createChunkStore };
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function run(dir) {
  const { createChunkMeshes, createChunkStore } = await load(dir);
  const store = createChunkStore();
  const scene = new Scene();
  const eye = { x: 8, z: 8, reach: FAR.reach, shadow: null };
  const chunkMeshes = createChunkMeshes({ store, scene, sight: () => ({ ...eye }) });
  const frame = () => {
    const t0 = performance.now();
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(BUDGET);
    return performance.now() - t0;
  };
  chunkMeshes.square = { cx: 0, cz: 0, r: FAR.r };
  frame();
  for (let cx = -HALF; cx <= HALF; cx++) {
    for (let cz = -HALF; cz <= HALF; cz++) {
      store.writeBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, false);
      chunkMeshes.buildChunk(cx, 0, cz);
    }
  }
  store.toBuild.clear();
  for (let i = 0; i < 3; i++) frame();
  const held = chunkMeshes.meshes.size;
  const children = () => (chunkMeshes.group ?? scene).children.length;
  const childrenBefore = children();
  globalThis.gc?.();

  eye.reach = NEAR.reach;
  chunkMeshes.square = { cx: 0, cz: 0, r: NEAR.r };
  // Frames until the scene has held still for a few (the check is done), at
  // most MOST_FRAMES.
  const times = [];
  for (let still = 0; still < QUIET && times.length < MOST_FRAMES;) {
    const before = children();
    times.push(frame());
    still = children() === before ? still + 1 : 0;
  }
  const sorted = [...times].sort((a, b) => a - b);
  return {
    held, childrenBefore, childrenAfter: children(), times,
    p50: percentile(sorted, 0.5), p99: percentile(sorted, 0.99), max: sorted.at(-1), over: times.filter((t) => t >= GOAL_MS).length,
  };
}

const fmt = (n) => n.toFixed(2).padStart(7);
console.log(`a view shrinking from a reach of ${FAR.reach} blocks and a square of ${FAR.r} to ${NEAR.reach} blocks and a square of ${NEAR.r}: ` +
  `each frame's release check and rebuild tick (${BUDGET}), ms, until the scene holds still (${MOST_FRAMES} frames at most)`);
console.log(`${'tree, run'.padEnd(20)} meshes  children before  after  frames  frames 1-8 ms${' '.repeat(50)}p50 ms  p99 ms  max ms  >=${GOAL_MS} ms`);
for (const [name, dir] of TREES) {
  for (let i = 1; i <= RUNS; i++) {
    const r = await run(dir);
    console.log(`${`${name}, ${i}`.padEnd(20)} ${String(r.held).padStart(6)} ${String(r.childrenBefore).padStart(16)} ${String(r.childrenAfter).padStart(6)} ` +
      `${String(r.times.length).padStart(7)}  ${r.times.slice(0, 8).map(fmt).join(' ')}  ${fmt(r.p50)} ${fmt(r.p99)} ${fmt(r.max)} ${String(r.over).padStart(7)}`);
    globalThis.gc?.();
  }
}

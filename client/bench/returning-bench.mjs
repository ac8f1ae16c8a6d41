// Returning chunks in Node: the per-frame bookkeeping of the chunk meshes
// when some 13,000 released chunks come back into sight at once, as a far
// render distance brings back after a long flight and a respawn. Prints
// figures; asserts nothing.
//
//   node --expose-gc client/bench/returning-bench.mjs
//   RETURNING_BEFORE=dir   a source tree holding client/src and
//                          client/test-support, run the same way in the same
//                          process as a yardstick, e.g. from `git archive
//                          <commit> client/src client/test-support | tar -x -C dir`
//   RETURNING_FRAMES=400   frames after the respawn
//
// The world: one stone in each chunk of a disc of columns 64 chunks wide
// around the spawn, drawn, then all released by a flight out of sight (a
// chunk a frame, then far away). The eye is then put back at the spawn and
// flies on at 10 blocks/s, and all that twice (everything in sight drawn
// again between): the first respawn runs much of its code for the first
// time (this thread then shares the cores with the compiler), the second
// runs it as a page that has played a while. Each frame runs the release
// check and the rebuild tick (48), on a clock of 60 frames a second, and
// between frames two workers answer 6 mesh jobs. "bookkeeping" is the
// frame's time less the meshing it does on this thread (builds in place and
// the cells copied out for jobs), which is shown apart; the results placed
// between frames are not counted. p50 / p99 / max are over the frames after
// the first; the first frame apart. "returned": released chunks that came
// back into the rebuild queue in those frames; "by jobs": meshes the
// workers made, which is what the player sees come back.
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Scene } from 'three';

const here = resolve(new URL('../..', import.meta.url).pathname);
const TREES = [['with the change', here], ['before it', process.env.RETURNING_BEFORE]].filter(([, dir]) => dir);
const FRAMES = Number(process.env.RETURNING_FRAMES ?? 400);
const RADIUS = 64; // chunks
const FRAME_MS = 1000 / 60;
const SPEED = 10; // blocks a second
const BUDGET = 48;
const ANSWERS = 6; // mesh jobs the workers answer between frames
const STONE = 3;

async function load(dir) {
  const from = (path) => import(pathToFileURL(join(dir, path)).href);
  // The tree's own workers' double: it speaks that tree's jobs.
  const [{ createChunkMeshes }, { createChunkStore, packKey }, { createFakeJobs }] = await Promise.all([
    from('client/src/render/chunk-meshes.js'), from('client/src/world/chunks.js'), from('client/test-support/fake-jobs.mjs')]);
  return { createChunkMeshes, createChunkStore, packKey, createFakeJobs };
}

// Time spent meshing on this thread: from a build's or a job's first read of
// cells to the mesh put in the scene or the job posted.
function meshingTimer(store, scene, group, jobs) {
  const timer = { open: null, ms: 0 };
  const close = () => {
    if (timer.open === null) return;
    timer.ms += performance.now() - timer.open;
    timer.open = null;
  };
  const { cells } = store;
  store.cells = (k, into) => {
    if (timer.open === null) timer.open = performance.now();
    const data = cells(k, into);
    if (!data) close();
    return data;
  };
  // A mesh is put in the scene, or in the chunk meshes' own group where
  // there is one (pushed onto its children).
  const [into, name] = group ? [group.children, 'push'] : [scene, 'add'];
  const put = into[name];
  into[name] = (...objects) => {
    close();
    return put.apply(into, objects);
  };
  const { post } = jobs;
  jobs.post = (...args) => {
    close();
    return post(...args);
  };
  return timer;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function run(dir) {
  const modules = await load(dir);
  const { createChunkMeshes, createChunkStore, createFakeJobs } = modules;
  const store = createChunkStore();
  const scene = new Scene();
  const jobs = createFakeJobs({ size: 2, perWorker: 2 });
  const clock = { t: 0 };
  const eye = { x: 8, z: 8, reach: RADIUS * 16 - 48, shadow: null };
  const chunkMeshes = createChunkMeshes({ store, scene, jobs, sight: () => ({ ...eye }), now: () => clock.t });
  const follow = () => {
    chunkMeshes.square = { cx: Math.floor(eye.x / 16), cz: Math.floor(eye.z / 16), r: 6 };
  };
  // The disc drawn, then left far behind.
  follow();
  chunkMeshes.releaseFar();
  for (let cx = -RADIUS; cx <= RADIUS; cx++) {
    for (let cz = -RADIUS; cz <= RADIUS; cz++) {
      if (cx * cx + cz * cz > RADIUS * RADIUS) continue;
      store.writeBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, false);
      chunkMeshes.buildChunk(cx, 0, cz);
    }
  }
  const timer = meshingTimer(store, scene, chunkMeshes.group, jobs);
  const world = { chunkMeshes, jobs, eye, clock, follow, timer, packKey: modules.packKey };
  const first = flyOutAndBack(world);
  // Everything in sight drawn again before the second flight out.
  while (store.toBuild.size > 0 || !chunkMeshes.settled()) {
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(BUDGET);
    jobs.deliver();
  }
  return [first, flyOutAndBack(world)];
}

function flyOutAndBack({ chunkMeshes, jobs, eye, clock, follow, timer, packKey }) {
  // A flight out, a chunk a frame, then far away.
  for (eye.x = 8; eye.x < 200 * 16; eye.x += 16) {
    follow();
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(BUDGET);
    jobs.deliver(ANSWERS);
  }
  eye.x = 1e5;
  follow();
  chunkMeshes.releaseFar();
  jobs.deliver();
  const drawn = chunkMeshes.stats.builds;
  const jobsBefore = chunkMeshes.stats.jobs;
  const { release } = chunkMeshes;
  const returnsBefore = release.returns;

  eye.x = 8;
  const bookkeeping = [];
  const meshing = [];
  const checks = [];
  let groundFrame = null;
  const under = [];
  for (let cx = -2; cx <= 2; cx++) for (let cz = -2; cz <= 2; cz++) under.push(packKey(cx, 0, cz));
  for (let frame = 0; frame < FRAMES; frame++) {
    clock.t += FRAME_MS;
    if (frame > 0) eye.x += SPEED / 60;
    follow();
    const meshed = timer.ms;
    const t0 = performance.now();
    chunkMeshes.releaseFar();
    const t1 = performance.now();
    chunkMeshes.remeshTick(BUDGET);
    const t2 = performance.now();
    meshing.push(timer.ms - meshed);
    checks.push(t1 - t0);
    bookkeeping.push(t2 - t0 - (timer.ms - meshed));
    if (groundFrame === null && under.every((k) => chunkMeshes.meshes.has(k))) groundFrame = frame;
    jobs.deliver(ANSWERS);
    // The workers' garbage is theirs: this thread starts each frame with
    // its young space empty, as it would without their allocations here.
    globalThis.gc?.({ type: 'minor' });
  }
  const rest = bookkeeping.slice(1).sort((a, b) => a - b);
  return {
    returned: release.returns - returnsBefore,
    first: bookkeeping[0],
    firstCheck: checks[0],
    maxCheck: Math.max(...checks.slice(1)),
    p50: percentile(rest, 0.5),
    p99: percentile(rest, 0.99),
    max: rest.at(-1),
    mean: rest.reduce((a, b) => a + b, 0) / rest.length,
    meshingMs: meshing.reduce((a, b) => a + b, 0),
    inPlace: chunkMeshes.stats.builds - drawn - (chunkMeshes.stats.jobs - jobsBefore),
    jobs: chunkMeshes.stats.jobs - jobsBefore,
    groundFrame,
  };
}

const fmt = (n) => n.toFixed(3).padStart(8);
console.log(`${FRAMES} frames after a respawn among returning chunks; bookkeeping ms a frame (meshing apart)`);
console.log(`${'tree, respawn'.padEnd(24)} returned  first ms (check)   p50 ms   p99 ms   max ms (check)  mean ms  meshing ms  in place  by jobs  ground at frame`);
for (const [name, dir] of TREES) {
  const [first, second] = await run(dir);
  for (const [respawn, r] of [['first', first], ['second', second]]) {
    console.log(`${`${name}, ${respawn}`.padEnd(24)} ${String(r.returned).padStart(8)} ${fmt(r.first)} (${fmt(r.firstCheck)}) ${fmt(r.p50)} ${fmt(r.p99)} ${fmt(r.max)} (${fmt(r.maxCheck)}) ${fmt(r.mean)} ${r.meshingMs.toFixed(1).padStart(11)} ${String(r.inPlace).padStart(9)} ${String(r.jobs).padStart(8)} ${String(r.groundFrame ?? '-').padStart(16)}`);
  }
  globalThis.gc?.();
}

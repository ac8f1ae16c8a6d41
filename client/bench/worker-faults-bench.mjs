// Job workers that fail, in Node: a real job pool, streaming and chunk
// meshes, the workers doubles that run the real jobs in this process on a
// simulated clock (test-support/worker-double.mjs), one job at a time each.
// Prints figures; asserts nothing.
//
//   node client/bench/worker-faults-bench.mjs
//   WORKER_FAULTS_BEFORE=dir   a source tree holding client/src, run the same
//                              way in the same process as a yardstick, e.g.
//                              an older checkout, or from `git archive <commit>
//                              client/src | tar -x -C dir`
//   WORKER_FAULTS_ONLY=text    only the cases whose name holds the text
//
// Two workers; the first one dies silently, fails with an error event, or
// throws in its next column job (a tree whose workers do not catch a throw
// gets the error event instead):
// - still: after the spawn is all in, the player steps one chunk east and
//   stands; the fault comes in the frame after the step, while the worker
//   holds the ring ahead's columns and meshes;
// - flying: the player flies east at 10 blocks/s; the fault comes after 1 s;
// - spawn: the fault comes 20 ms into the spawn, while the workers make it.
// Figures: holes (chunks of the square with blocks and no mesh) and stale
// meshes (a build now would differ) 6 s after the fault, and for the spawn 6
// s after the first frame; for the spawn, the time from the worker let go
// (or from the throw) to the first frame; the jobs the other workers (and
// any that took the first one's place) answered in those 6 s; the frame's
// work (streaming and the rebuild tick, timed with performance.now(); the
// answers taken between frames are not in it) p99 / max over those frames,
// and all of it in those 6 s (work left to this thread shows there).
// The first frame waits as the page's does: until the world is settled, at
// most 10 s, lending the workers a hand meanwhile. The page's work outside
// the frames (the world start, the answers taken, an error event) moves the
// simulated clock by the real time it took. A flight without a fault
// is printed as the flight's own yardstick, and the same for the others (for
// the spawn, its times count from 20 ms after it began).
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Scene } from 'three';
import { createSimTime } from '../test-support/sim-time.mjs';
import { squareFaults } from '../test-support/square-faults.mjs';
import { createWorkerDoubles } from '../test-support/worker-double.mjs';

const here = resolve(new URL('../..', import.meta.url).pathname);
const TREES = [['with the change', here], ['before it', process.env.WORKER_FAULTS_BEFORE]].filter(([, dir]) => dir);
const WORKERS = 2;
const SEED = 12345;
const FRAME_MS = 1000 / 60;
const AFTER_MS = 6000;
const FIRST_FRAME_WAIT = 10000;
const HELP_SLICE = 12;
const READY_POLL = 4;
const SPEED = 10; // blocks a second
const REACH = 657; // the medium preset's sight (fog-bound.js), wider than the square
// A warm worker's time for a job (measured in the page: a mesh about 1.1 ms).
const DELAY_MS = { column: 3, mesh: 1.2, warm: 50 };

const FAULTS = {
  'dies silently': (worker) => worker.dieSilently(),
  'fails (error)': (worker) => worker.fail(),
  'one job throws': (worker) => worker.throwInNext('column'),
};

async function load(dir) {
  const from = (path) => import(pathToFileURL(join(dir, path)).href);
  const [{ createWorld }, { createJobPool }, { JOB_KINDS }, mesher, { packKey }] = await Promise.all([
    from('client/src/world/world.js'), from('client/src/jobs/job-pool.js'), from('client/src/jobs/job-kinds.js'),
    from('client/src/render/mesher.js'), from('client/src/world/chunks.js')]);
  // A tree whose workers catch a throwing job has this module.
  const answerPath = join(dir, 'client/src/jobs/job-answer.js');
  const answerJob = existsSync(answerPath) ? (await import(pathToFileURL(answerPath).href)).answerJob : null;
  return { createWorld, createJobPool, JOB_KINDS, mesher, packKey, answerJob };
}

function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : 0;
}

// A world of the tree with two worker doubles on a simulated clock.
function newRun(tree) {
  const time = createSimTime();
  const doubles = createWorkerDoubles({ time, delayMs: (kind) => DELAY_MS[kind], answerJob: tree.answerJob, kinds: tree.JOB_KINDS, pageTime: true });
  const jobs = tree.createJobPool({
    source: 'x', count: WORKERS, makeWorker: doubles.makeWorker, clock: time.now, timers: time.timers, soon: (fn) => time.timers.set(fn, 0),
  });
  const player = { x: 8, z: 8 };
  const sight = () => ({ x: player.x, z: player.z, reach: REACH, shadow: null });
  const world = tree.createWorld({ scene: new Scene(), seed: SEED, jobs, now: time.now, sight });
  const frameMs = [];
  const run = { time, doubles, jobs, player, world, frameMs };

  run.frame = (vx = 0) => {
    player.x += vx * Math.max(FRAME_MS, frameMs.at(-1) ?? 0) / 1000;
    const t0 = performance.now();
    world.ensureAround(player.x, player.z);
    world.remeshTick(48);
    const ms = performance.now() - t0;
    frameMs.push(ms);
    time.advance(Math.max(FRAME_MS, ms));
  };

  // The page's wait for its first frame (render/frame-loop.js startLoop).
  run.firstFrame = () => {
    const asked = time.now();
    while (!world.settled() && time.now() - asked < FIRST_FRAME_WAIT) {
      const t0 = performance.now();
      const helped = world.chunkMeshes.helpWorkers(HELP_SLICE);
      time.advance(helped ? performance.now() - t0 : READY_POLL);
    }
    return time.now();
  };

  // Work on the page's thread outside the frames, on the clock.
  run.onPage = (work) => {
    const t0 = performance.now();
    work();
    time.spend(performance.now() - t0);
  };

  run.spawn = () => {
    run.onPage(() => world.askSpawn());
    run.onPage(() => world.spawn());
  };

  run.settle = () => {
    for (let i = 0; i < 1200 && !(world.settled() && world.toBuild.size === 0); i++) run.frame();
  };

  run.othersAnswered = () => doubles.answered.reduce((sum, n, i) => sum + (i === 0 ? 0 : n), 0);

  run.faults = () => {
    const { renderDistance: r } = world.streaming;
    return squareFaults(world, tree.mesher, tree.packKey, { cx: Math.floor(player.x / 16), cz: Math.floor(player.z / 16), r });
  };

  // Frames for AFTER_MS from now, flying at vx; the figures of that time.
  run.after = (vx, from = time.now()) => {
    const others = run.othersAnswered();
    frameMs.length = 0;
    while (time.now() < from + AFTER_MS) run.frame(vx);
    const sorted = [...frameMs].sort((a, b) => a - b);
    const total = sorted.reduce((sum, v) => sum + v, 0);
    return { ...run.faults(), others: run.othersAnswered() - others, p99: percentile(sorted, 0.99), max: sorted.at(-1) ?? 0, total };
  };
  return run;
}

function still(tree, befall) {
  const run = newRun(tree);
  run.spawn();
  run.firstFrame();
  run.settle();
  run.player.x += 16;
  run.frame();
  const held = run.doubles.workers[0].queued();
  run.onPage(() => befall?.(run.doubles.workers[0]));
  return { ...run.after(0), held };
}

function flying(tree, befall) {
  const run = newRun(tree);
  run.spawn();
  run.firstFrame();
  run.settle();
  const start = run.time.now();
  while (run.time.now() < start + 1000) run.frame(SPEED);
  run.onPage(() => befall?.(run.doubles.workers[0]));
  return run.after(SPEED);
}

function spawn(tree, befall) {
  const run = newRun(tree);
  run.onPage(() => run.world.askSpawn());
  run.time.advance(20);
  const [first] = run.doubles.workers;
  const faultAt = run.time.now();
  run.onPage(() => befall?.(first));
  run.onPage(() => run.world.spawn());
  const firstFrameAt = run.firstFrame();
  const letGoAt = first.terminatedAt ?? faultAt;
  return { ...run.after(0), firstFrame: firstFrameAt - letGoAt, sinceFault: firstFrameAt - faultAt };
}

const ms = (value) => `${value.toFixed(1)} ms`;
function figures(r) {
  const parts = [`holes ${r.holes}, stale ${r.stale}`];
  if ('firstFrame' in r) parts.push(`first frame ${ms(r.firstFrame)} after let go (${ms(r.sinceFault)} after the fault)`);
  parts.push(`others answered ${r.others}`, `frame p99 ${ms(r.p99)}, max ${ms(r.max)}, all frames ${ms(r.total)}`);
  if ('held' in r) parts.push(`held at the fault ${r.held}`);
  return parts.join(' | ');
}

const trees = [];
for (const [name, dir] of TREES) trees.push([name, await load(dir)]);
const scenarios = [
  ['still, no fault', (tree) => still(tree, null)],
  ...Object.entries(FAULTS).map(([fault, befall]) => [`still, ${fault}`, (tree) => still(tree, befall)]),
  ['flying, no fault', (tree) => flying(tree, null)],
  ...Object.entries(FAULTS).map(([fault, befall]) => [`flying, ${fault}`, (tree) => flying(tree, befall)]),
  ['spawn, no fault', (tree) => spawn(tree, null)],
  ...Object.entries(FAULTS).map(([fault, befall]) => [`spawn, ${fault}`, (tree) => spawn(tree, befall)]),
];
console.log(`${WORKERS} workers, seed ${SEED}, radius 6; figures ${AFTER_MS / 1000} s after the fault (the spawn: after its first frame)`);
for (const [scenario, measure] of scenarios.filter(([name]) => name.includes(process.env.WORKER_FAULTS_ONLY ?? ''))) {
  console.log(scenario);
  for (const [name, tree] of trees) console.log(`  ${name.padEnd(16)} ${figures(measure(tree))}`);
}

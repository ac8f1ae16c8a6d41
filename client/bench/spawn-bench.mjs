// Spawn benchmark: the synchronous work before a world's first frame and the
// work of one chunk border crossing, for the client's world and for the plain
// build of the same rules in world-literal.mjs, side by side. Prints figures
// and their ratios; asserts nothing. The crossing is timed twice: right after
// the spawn, and after 100 frames at the spawn with the frame loop's world
// steps, the latter with the spare vertex buffers on and off.
//
//   node client/bench/spawn-bench.mjs            (BENCH_RUNS=n: processes per seed and side, default 3)
//   BENCH_TREES=../older-checkout,. node client/bench/spawn-bench.mjs
//       the client's spawn, crossing and buildChunk of several source trees
//       (each a checkout of this repository), their cold processes taking
//       turns, each tree's world imported from its own client/src; and the
//       work left to the page's thread during a world start with one job
//       worker: the worker double of the tree's test-support runs each job
//       in this process when asked, and the jobs' own time is taken off;
//       each spawn also less the memory floor of the first tree's
//
// "memory floor" is the cost of the spawn's vertex arrays alone: as many
// buffers, as many floats, each written once, in a fresh process; no spawn
// can take less.
//
// Each run is a fresh Node process, as a page load starts with a fresh engine:
// the spawn is its first, cold call, JIT warm-up included. The two sides take
// turns, so a busy spell of the machine falls on both. "kernel" is the system
// time of the client's spawn and "faults" its page faults: first touches of
// fresh memory, mostly the vertex arrays of the meshes. "cpu" is the ratio of
// CPU times (the whole process, all threads): on a busy machine the wall
// times wait for a core, and this ratio shows the work alone. Times are
// medians over the runs; counts are those of the first run (trees are random, so they vary
// a little). The last line takes the medians over the seeds.
import { execFileSync } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Scene } from 'three';
import { makeWorld } from './world-literal.mjs';

const SEEDS = [0, 12345, 777];
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const BUILD_SAMPLES = 200;
// A chunk of ordinary land inside the first square.
const TYPICAL_CHUNK = [2, 0, 1];
// One step east across the spawn chunk's border: 13 new chunk columns.
const SPAWN = [8, 8];
const CROSSED = [8 + 16, 8];
// A crossing after a walk: frames at the spawn first (as long as a player
// takes to walk 16 blocks), each with the frame loop's world steps.
const WALK_FRAMES = 100;
const REMESH_BUDGET = 48;

function timed(work) {
  const t0 = performance.now();
  work();
  return performance.now() - t0;
}

// Wall time and CPU time (the process's, all threads) of one piece of work.
function timedWithCpu(work) {
  const cpu = process.cpuUsage();
  const ms = timed(work);
  const { user, system } = process.cpuUsage(cpu);
  return [ms, (user + system) / 1000];
}

// The world of the tree at `tree` (a checkout's root), or of this one.
async function worldOf(tree) {
  const url = tree ? new URL(`file://${resolve(tree)}/client/src/world/world.js`) : new URL('../src/world/world.js', import.meta.url);
  return (await import(url)).createWorld;
}

async function measureClient(seed, tree = '') {
  const createWorld = await worldOf(tree);
  const world = createWorld({ scene: new Scene(), seed });
  const { stats } = world.chunkMeshes;
  const usage = process.resourceUsage();
  const [spawnMs, spawnCpuMs] = timedWithCpu(() => world.spawn());
  const { systemCPUTime, minorPageFault } = process.resourceUsage();
  const kernelMs = (systemCPUTime - usage.systemCPUTime) / 1000;
  const faults = minorPageFault - usage.minorPageFault;
  const spawn = { builds: stats.builds, vertices: stats.vertices, queue: world.toBuild.size, faults };
  const buildsBefore = stats.builds;
  const [crossMs, crossCpuMs] = timedWithCpu(() => world.ensureAround(...CROSSED));
  const crossBuilds = stats.builds - buildsBefore;
  const buildMs = timed(() => {
    for (let i = 0; i < BUILD_SAMPLES; i++) world.buildChunk(...TYPICAL_CHUNK);
  }) / BUILD_SAMPLES;
  return { spawnMs, spawnCpuMs, kernelMs, ...spawn, crossMs, crossCpuMs, crossBuilds, buildMs };
}

function measureLiteral(seed) {
  const world = makeWorld(seed);
  const [spawnMs, spawnCpuMs] = timedWithCpu(() => world.ensureAround(...SPAWN));
  const { builds, verts } = world.stats();
  const [crossMs, crossCpuMs] = timedWithCpu(() => world.ensureAround(...CROSSED));
  const crossBuilds = world.stats().builds - builds;
  return { spawnMs, spawnCpuMs, builds, vertices: verts, queue: world.toBuild.size, crossMs, crossCpuMs, crossBuilds };
}

// The memory floor of a spawn: its vertex arrays (three attributes of three
// floats per vertex, one buffer per mesh) made in a fresh process and each
// float written once, with nothing computed.
function measureFloor(meshes, vertices) {
  const floats = Math.round((vertices * 3) / meshes);
  const kept = [];
  const spawnMs = timed(() => {
    for (let m = 0; m < meshes; m++) {
      const buffer = new ArrayBuffer(floats * 12);
      for (let a = 0; a < 3; a++) new Float32Array(buffer, a * floats * 4, floats).fill(a);
      kept.push(buffer);
    }
  });
  return { spawnMs, megabytes: (meshes * floats * 12) / 2 ** 20 };
}

// The crossing after the walk, with the pool of spare vertex buffers on or
// off (pool 1 or 0), and for the plain build.
// The page's part of a world start with one worker: from the ask for the
// first square until every column and mesh is back, less the jobs' time.
async function measureClientJobs(seed, tree = '') {
  const root = tree ? `file://${resolve(tree)}/client/` : new URL('../', import.meta.url).href;
  const createWorld = await worldOf(tree);
  const { JOB_KINDS } = await import(new URL('src/jobs/job-kinds.js', root));
  const { createFakeJobs } = await import(new URL('test-support/fake-jobs.mjs', root));
  let jobsMs = 0;
  for (const kind of Object.values(JOB_KINDS)) {
    const { run } = kind;
    kind.run = (...args) => {
      const t0 = performance.now();
      try {
        return run(...args);
      } finally {
        jobsMs += performance.now() - t0;
      }
    };
  }
  const jobs = createFakeJobs({ size: 1, perWorker: 4 });
  const world = createWorld({ scene: new Scene(), seed, jobs });
  const ms = timed(() => {
    // A tree from before the ask was split off asks at the spawn.
    world.askSpawn?.();
    world.spawn();
    for (let i = 0; i < 100_000 && !world.settled(); i++) jobs.deliver(1);
  });
  return { pageMs: ms - jobsMs, jobsMs };
}

async function measureClientWalk(seed, pool) {
  const createWorld = await worldOf('');
  const world = createWorld({ scene: new Scene(), seed });
  world.chunkMeshes.pool.enabled = pool === 1;
  world.spawn();
  for (let i = 0; i < WALK_FRAMES; i++) {
    world.ensureAround(...SPAWN);
    world.remeshTick(REMESH_BUDGET);
  }
  const [crossMs, crossCpuMs] = timedWithCpu(() => world.ensureAround(...CROSSED));
  return { crossMs, crossCpuMs };
}

function measureLiteralWalk(seed) {
  const world = makeWorld(seed);
  world.ensureAround(...SPAWN);
  for (let i = 0; i < WALK_FRAMES; i++) {
    world.ensureAround(...SPAWN);
    world.remeshTick(REMESH_BUDGET);
  }
  const [crossMs, crossCpuMs] = timedWithCpu(() => world.ensureAround(...CROSSED));
  return { crossMs, crossCpuMs };
}

const SIDES = { client: measureClient, clientJobs: measureClientJobs, literal: measureLiteral, floor: measureFloor, clientWalk: measureClientWalk, literalWalk: measureLiteralWalk };

function runChild(side, ...args) {
  const script = fileURLToPath(import.meta.url);
  return JSON.parse(execFileSync(process.execPath, [script, side, ...args.map(String)], { encoding: 'utf8' }));
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

function medians(runs) {
  const r = { ...runs[0] };
  for (const name of ['spawnMs', 'spawnCpuMs', 'kernelMs', 'crossMs', 'crossCpuMs', 'buildMs']) {
    if (name in r) r[name] = median(runs.map((run) => run[name]));
  }
  return r;
}

const ms = (value, digits = 1) => `${value.toFixed(digits)} ms`;
const ratio = (slow, fast) => `${(slow / fast).toFixed(1)}x`;

function measureSeed(seed) {
  const runs = { client: [], literal: [], floor: [], walk: [], walkNoPool: [], literalWalk: [] };
  for (let i = 0; i < RUNS; i++) {
    const client = runChild('client', seed);
    runs.client.push(client);
    runs.literal.push(runChild('literal', seed));
    runs.floor.push(runChild('floor', client.builds, client.vertices));
    runs.walk.push(runChild('clientWalk', seed, 1));
    runs.walkNoPool.push(runChild('clientWalk', seed, 0));
    runs.literalWalk.push(runChild('literalWalk', seed));
  }
  const client = medians(runs.client);
  const literal = medians(runs.literal);
  const floor = medians(runs.floor);
  const walk = medians(runs.walk);
  const walkNoPool = medians(runs.walkNoPool);
  const literalWalk = medians(runs.literalWalk);
  console.log(
    [
      `seed ${String(seed).padEnd(5)}`,
      `spawn ${ms(client.spawnMs).padStart(8)} vs ${ms(literal.spawnMs).padStart(9)} = ${ratio(literal.spawnMs, client.spawnMs).padStart(5)}` +
        ` (cpu ${ratio(literal.spawnCpuMs, client.spawnCpuMs)})`,
      `crossing ${ms(client.crossMs).padStart(7)} vs ${ms(literal.crossMs).padStart(8)} = ${ratio(literal.crossMs, client.crossMs).padStart(5)}` +
        ` (cpu ${ratio(literal.crossCpuMs, client.crossCpuMs)})`,
      `after ${WALK_FRAMES} frames ${ms(walk.crossMs).padStart(6)} vs ${ms(literalWalk.crossMs).padStart(8)} = ${ratio(literalWalk.crossMs, walk.crossMs).padStart(5)}` +
        ` (cpu ${ratio(literalWalk.crossCpuMs, walk.crossCpuMs)}; no spare buffers ${ms(walkNoPool.crossMs)} = ${ratio(literalWalk.crossMs, walkNoPool.crossMs)})`,
      `memory floor ${ms(floor.spawnMs)} (${floor.megabytes.toFixed(0)} MB)`,
      `kernel ${ms(client.kernelMs, 0)}, ${client.faults} faults`,
      `builds ${client.builds}+${client.crossBuilds} vs ${literal.builds}+${literal.crossBuilds}`,
      `vertices ${client.vertices}`,
      `queue ${client.queue}`,
      `buildChunk ${ms(client.buildMs, 3)}`,
    ].join(' | '),
  );
  return { client, literal, floor, walk, walkNoPool, literalWalk };
}

// The source trees' client spawns side by side: cold processes taking
// turns, medians per tree over every seed's runs; and, after each seed's
// turn, the memory floor of the first tree's spawn, so that each tree's
// spawn above it (its work beside the first touches of vertex memory)
// shows.
function compareTrees(trees) {
  console.log(`client of each tree, medians of ${RUNS} cold processes per seed (seeds ${SEEDS.join(', ')}), taking turns`);
  const runs = new Map(trees.map((tree) => [tree, []]));
  const floors = [];
  for (let i = 0; i < RUNS; i++) {
    for (const seed of SEEDS) {
      for (const tree of trees) runs.get(tree).push({ seed, ...runChild('client', seed, tree), ...runChild('clientJobs', seed, tree) });
      const { builds, vertices } = runs.get(trees[0]).at(-1);
      floors.push(runChild('floor', builds, vertices).spawnMs);
    }
  }
  const floor = median(floors);
  console.log(`memory floor ${ms(floor)}`);
  for (const [tree, list] of runs) {
    const of = (name) => median(list.map((run) => run[name]));
    const builds = SEEDS.map((seed) => median(list.filter((run) => run.seed === seed).map((run) => run.buildMs)));
    console.log(
      `${tree.padEnd(16)} | spawn ${ms(of('spawnMs')).padStart(8)} (cpu ${ms(of('spawnCpuMs'))}; above the floor ${ms(of('spawnMs') - floor)})` +
        ` | crossing ${ms(of('crossMs')).padStart(7)}` +
        ` | buildChunk ${builds.map((b) => b.toFixed(3)).join(' / ')} ms by seed` +
        ` | page's thread with 1 worker ${ms(of('pageMs'))} (its jobs ${ms(of('jobsMs'))}) = ${(of('pageMs') / of('spawnMs')).toFixed(2)} of the one-thread spawn`,
    );
  }
}

const [childSide] = process.argv.slice(2);
if (childSide !== undefined) {
  const args = process.argv.slice(3).map((arg) => (/^-?[0-9.]+$/.test(arg) ? Number(arg) : arg));
  process.stdout.write(JSON.stringify(await SIDES[childSide](...args)));
} else if (process.env.BENCH_TREES) {
  compareTrees(process.env.BENCH_TREES.split(','));
} else {
  console.log(`client vs plain build (world-literal.mjs), medians of ${RUNS} cold processes each`);
  const results = SEEDS.map(measureSeed);
  const over = (side, name) => median(results.map((r) => r[side][name]));
  const [spawn, literalSpawn] = [over('client', 'spawnMs'), over('literal', 'spawnMs')];
  const [cross, literalCross] = [over('client', 'crossMs'), over('literal', 'crossMs')];
  const floor = median(results.map((r) => r.floor.spawnMs));
  const cpuRatio = (name) => ratio(over('literal', name), over('client', name));
  console.log(
    `median over seeds | spawn ${ms(spawn)} vs ${ms(literalSpawn)} = ${ratio(literalSpawn, spawn)} (cpu ${cpuRatio('spawnCpuMs')})` +
      ` | crossing ${ms(cross)} vs ${ms(literalCross)} = ${ratio(literalCross, cross)} (cpu ${cpuRatio('crossCpuMs')})` +
      ` | crossing after ${WALK_FRAMES} frames ${ms(over('walk', 'crossMs'))} vs ${ms(over('literalWalk', 'crossMs'))} = ${ratio(over('literalWalk', 'crossMs'), over('walk', 'crossMs'))}` +
      ` (no spare buffers ${ms(over('walkNoPool', 'crossMs'))} = ${ratio(over('literalWalk', 'crossMs'), over('walkNoPool', 'crossMs'))})` +
      ` | memory floor ${ms(floor)}, spawn = ${ratio(spawn, floor)} the floor`,
  );
}

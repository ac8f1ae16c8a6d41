// Spawn benchmark: the synchronous work before a world's first frame and the
// work of one chunk border crossing. Prints figures; asserts nothing.
//
//   node client/bench/spawn-bench.mjs
//
// Each run of a seed is a fresh Node process, as a page load starts with a
// fresh engine: the spawn is its first, cold call, JIT warm-up included.
// "kernel" is the system time of the spawn and "faults" its page faults:
// first touches of fresh memory, mostly the vertex arrays of the meshes.
// Times are medians over RUNS processes; counts are those of the first run
// (trees are random, so they vary a little).
import { execFileSync } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { Scene } from 'three';
import { createWorld } from '../src/world/world.js';

const SEEDS = [0, 12345, 777];
const RUNS = 3;
const BUILD_SAMPLES = 200;
// A chunk of ordinary land inside the first square.
const TYPICAL_CHUNK = [2, 0, 1];

function measureSeed(seed) {
  const world = createWorld({ scene: new Scene(), seed });
  const { stats } = world.chunkMeshes;
  const usage = process.resourceUsage();
  let t0 = performance.now();
  world.spawn();
  const spawnMs = performance.now() - t0;
  const { systemCPUTime, minorPageFault } = process.resourceUsage();
  const kernelMs = (systemCPUTime - usage.systemCPUTime) / 1000;
  const faults = minorPageFault - usage.minorPageFault;
  const spawn = { builds: stats.builds, vertices: stats.vertices, queue: world.toBuild.size, faults };
  // One step east across the spawn chunk's border: 13 new chunk columns.
  const buildsBefore = stats.builds;
  t0 = performance.now();
  world.ensureAround(8 + 16, 8);
  const crossMs = performance.now() - t0;
  const crossBuilds = stats.builds - buildsBefore;
  t0 = performance.now();
  for (let i = 0; i < BUILD_SAMPLES; i++) world.buildChunk(...TYPICAL_CHUNK);
  const buildMs = (performance.now() - t0) / BUILD_SAMPLES;
  return { seed, spawnMs, kernelMs, ...spawn, crossMs, crossBuilds, buildMs };
}

const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];

function report(runs) {
  const r = { ...runs[0] };
  for (const name of ['spawnMs', 'kernelMs', 'crossMs', 'buildMs']) r[name] = median(runs.map((run) => run[name]));
  const ms = (value, digits = 1) => `${value.toFixed(digits)} ms`;
  console.log(
    [
      `seed ${String(r.seed).padEnd(5)}`,
      `spawn ${ms(r.spawnMs).padStart(8)} (kernel ${ms(r.kernelMs, 0)}, ${r.faults} faults)`,
      `builds ${r.builds}`,
      `vertices ${r.vertices}`,
      `queue ${r.queue}`,
      `border crossing ${ms(r.crossMs)} (${r.crossBuilds} builds)`,
      `buildChunk ${ms(r.buildMs, 3)}`,
    ].join(' | '),
  );
}

function runSeed(seed) {
  const script = fileURLToPath(import.meta.url);
  return JSON.parse(execFileSync(process.execPath, [script, String(seed)], { encoding: 'utf8' }));
}

const childSeed = process.argv[2];
if (childSeed !== undefined) process.stdout.write(JSON.stringify(measureSeed(Number(childSeed))));
else for (const seed of SEEDS) report(Array.from({ length: RUNS }, () => runSeed(seed)));

// Job workers that die, err or throw, under a real job pool, streaming and
// chunk meshes: workers are doubles that run the real jobs on a simulated
// clock (test-support/worker-double.mjs), so every run is the same.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Scene } from 'three';
import { packKey } from '../world/chunks.js';
import { createWorld } from '../world/world.js';
import * as mesherModule from '../render/mesher.js';
import { createSimTime } from '../../test-support/sim-time.mjs';
import { squareFaults } from '../../test-support/square-faults.mjs';
import { createWorkerDoubles } from '../../test-support/worker-double.mjs';
import { createJobPool, JOBS } from './job-pool.js';

const FRAME_MS = 17;
const RADIUS = 3;

// [case, what befalls the first worker]
const FAULTS = [
  ['dies silently', (worker) => worker.dieSilently()],
  ['fails with an error event', (worker) => worker.fail()],
  ['throws in its next column job', (worker) => worker.throwInNext('column')],
];

// A world of radius 3 with two workers, the player at (x, z).
function withWorkers() {
  const time = createSimTime();
  const doubles = createWorkerDoubles({ time, delayMs: (kind) => (kind === 'column' ? 4 : 2) });
  const jobs = createJobPool({ source: 'x', count: 2, makeWorker: doubles.makeWorker, clock: time.now, timers: time.timers, soon: (fn) => time.timers.set(fn, 0) });
  const player = { x: 8, z: 8 };
  const sight = () => ({ x: player.x, z: player.z, reach: 400, shadow: null });
  const world = createWorld({ scene: new Scene(), seed: 12345, renderDistance: RADIUS, jobs, now: time.now, sight });
  const frame = () => {
    world.ensureAround(player.x, player.z);
    world.remeshTick(48);
    time.advance(FRAME_MS);
  };
  // The first frame's wait: until the spawn is in, at most 10 s.
  const firstFrame = () => {
    while (!world.settled() && time.now() < 10000) time.advance(4);
    return time.now();
  };
  // Frames until no job is out and the rebuild queue is empty, at most 200.
  const settle = () => {
    for (let i = 0; i < 200 && !(world.settled() && world.toBuild.size === 0); i++) frame();
  };
  const faults = () => squareFaults(world, mesherModule, packKey, { cx: Math.floor(player.x / 16), cz: Math.floor(player.z / 16), r: RADIUS });
  const ringMade = () => {
    const [cx, cz] = [Math.floor(player.x / 16), Math.floor(player.z / 16)];
    let missing = 0;
    for (let x = cx - RADIUS - 1; x <= cx + RADIUS + 1; x++) for (let z = cz - RADIUS - 1; z <= cz + RADIUS + 1; z++) missing += world.streaming.generated.has(packKey(x, 0, z)) ? 0 : 1;
    return missing === 0;
  };
  return { time, doubles, jobs, player, world, frame, firstFrame, settle, faults, ringMade };
}

describe('job workers that fail', () => {
  test('a worker that fails while the player stands still at a fresh border leaves no hole: its columns are made, the meshes that waited for them built, the other worker works on', () => {
    for (const [name, befall] of FAULTS) {
      const w = withWorkers();
      w.world.askSpawn();
      w.world.spawn();
      w.firstFrame();
      w.settle();
      // One chunk east: the ring ahead is asked of the workers, and the
      // square's edge waits for it.
      w.player.x += 16;
      w.frame();
      const [first] = w.doubles.workers;
      assert.ok(first.queued() > 0, `${name}: the first worker holds jobs`);
      befall(first);
      const faultAt = w.time.now();
      const othersBefore = w.doubles.answered[1];
      while (w.time.now() < faultAt + JOBS.silentMs + 3000) w.frame();
      assert.deepEqual(w.faults(), { holes: 0, stale: 0 }, name);
      assert.ok(w.ringMade() && w.world.settled(), name);
      assert.equal(w.jobs.broken, false, name);
      assert.ok(w.doubles.answered[1] > othersBefore, `${name}: the other worker answered on`);
    }
  });

  test('a worker that fails during the spawn lets the first frame come within a second of being let go', () => {
    for (const [name, befall] of FAULTS) {
      const w = withWorkers();
      w.world.askSpawn();
      const [first] = w.doubles.workers;
      befall(first);
      w.world.spawn();
      const firstFrameAt = w.firstFrame();
      const letGoAt = first.terminatedAt ?? 0;
      assert.ok(w.world.settled(), name);
      assert.ok(firstFrameAt - letGoAt < 1000, `${name}: ${firstFrameAt - letGoAt} ms after the worker was let go`);
      w.settle();
      assert.deepEqual(w.faults(), { holes: 0, stale: 0 }, name);
    }
  });
});

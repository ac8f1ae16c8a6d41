import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Scene } from 'three';
import { createChunkStore, packKey, unpackKey } from '../world/chunks.js';
import { createWorld } from '../world/world.js';
import { TERRAIN } from '../world/terrain.js';
import { createChunkMeshes } from '../render/chunk-meshes.js';
import { meshJob, newJobCells } from '../render/mesh-job.js';
import { cellsRead, createMesher, faceTables } from '../render/mesher.js';
import { createFakeJobs } from '../../test-support/fake-jobs.mjs';
import { ANSWER_EVERY_MS, answerMessage } from './job-answer.js';
import { JOB_KINDS } from './job-kinds.js';
import { createJobPool, JOB_TAKEN, JOB_THREW, JOBS } from './job-pool.js';

const [STONE, GLASS, LEAVES] = [3, 5, 8];
const arrays = (mesh) => ['position', 'normal', 'color'].map((name) => [...mesh.geometry.getAttribute(name).array]);
const jobArrays = ({ buffer, floats }) => [0, 1, 2].map((i) => [...new Float32Array(buffer, i * floats * 4, floats)]);

// The same seed and tree draws for every world of a test.
function seeded() {
  let seed = 7;
  return () => {
    seed = (seed * 16807) % 2147483647;
    return (seed - 1) / 2147483646;
  };
}

const SIDES = [[-1, 0], [1, 0], [0, -1], [0, 1]];

const LAND_EDITS = [
  [0, 20, 5, GLASS], [-1, 20, 5, 0], [-1, 21, 5, STONE], [15, 18, 15, LEAVES], [16, 18, 15, 0],
  [7, 31, 0, STONE], [7, 31, -1, GLASS], [3, 32, 3, STONE], [3, 33, 3, GLASS], [9, -1, 9, STONE], [4, 0, 4, 0],
];

// Received edits into columns of the flight below, before they are made:
// a broken surface, a block above y = 31, glass under the surface.
const AHEAD_EDITS = [[90, 15, 40, 0], [91, 33, 41, GLASS], [60, 10, 25, GLASS], [95, 14, 60, 0]];

// Generated land with edits at the borders it reads: its own edge columns,
// the neighbours' edge cells, a corner, the top layer, and chunks above and
// below the readable layer.
function editedLand(jobs = null, sight) {
  const world = createWorld({ scene: new Scene(), seed: 12345, renderDistance: 2, random: seeded(), jobs, sight });
  world.ensureAround(8, 8);
  jobs?.deliver();
  for (const [x, y, z, id] of LAND_EDITS) world.setBlock(x, y, z, id, true);
  return world;
}

const CHUNKS = [
  ['middle', 0, 0, 0], ['west neighbour', -1, 0, 0], ['corner', 0, 0, -1], ['east edge', 1, 0, 1],
  ['layer above', 0, 1, 0], ['layer below', 0, -1, 0], ['edge of the square', 2, 0, -2],
];

describe('mesh jobs', () => {
  test('a mesh made by the job equals the one built in place, at borders and above and below the readable layer', () => {
    const world = editedLand();
    const { store } = world;
    const jobMesher = createMesher(store.dims, structuredClone(faceTables(store.registry)));
    const mesher = createMesher(store.dims, faceTables(store.registry));
    const cells = newJobCells(mesher);
    for (const [name, cx, cy, cz] of CHUNKS) {
      const k = packKey(cx, cy, cz);
      world.buildChunk(cx, cy, cz);
      // One job's cells filled again for the next, as the page does.
      const keys = cellsRead(mesher, store.cells, store.cells(k, mesher.own), cx, cy, cz, cells);
      const made = meshJob(jobMesher, structuredClone({ cells, keys, cx, cy, cz }));
      assert.ok(made.floats > 0, name);
      assert.deepEqual(jobArrays(made), arrays(world.meshes.get(k)), name);
    }
  });

  test('a spawn made by the workers is the spawn made in place, trees included, whatever order they answer in or when they fail', () => {
    // [case, how the jobs are answered, meshes from the workers, asked for
    // before the page's set-up draws numbers of its own]
    const cases = [
      ['answers in any order', (jobs) => jobs.deliver(7, { newestFirst: true }), (made) => made > 0, false],
      ['workers that fail midway', (jobs, i) => (i === 3 ? jobs.fail() : jobs.deliver(3, { newestFirst: true })), (made) => made === 0, false],
      ['asked before the set-up', (jobs) => jobs.deliver(7), (made) => made > 0, true],
    ];
    for (const [name, answer, madeRight, askFirst] of cases) {
      const jobs = createFakeJobs({ size: 2, perWorker: 6 });
      const random = [seeded(), seeded()];
      const inPlace = createWorld({ scene: new Scene(), seed: 12345, renderDistance: 3, random: random[0] });
      const withJobs = createWorld({ scene: new Scene(), seed: 12345, renderDistance: 3, random: random[1], jobs });
      if (askFirst) {
        for (const world of [inPlace, withJobs]) world.askSpawn();
        assert.equal(jobs.held(), 7 * 7 - 1, `${name}: the square beyond the spawn's column is asked for at once`);
        for (let i = 0; i < 5; i++) random.forEach((draw) => draw());
      }
      const feet = [inPlace.spawn(), withJobs.spawn()];
      for (const world of [inPlace, withJobs]) world.whenSpawned(() => world.remeshTick(Infinity, false));
      assert.ok(!withJobs.settled(), name);
      for (let i = 0; i < 1000 && !withJobs.settled(); i++) {
        answer(jobs, i);
        if (jobs.broken) withJobs.remeshTick(Infinity);
      }
      assert.ok(withJobs.settled(), name);
      assert.deepEqual(feet[1], feet[0], name);
      assert.deepEqual(new Map(withJobs.store.world), new Map(inPlace.store.world), name);
      assert.ok([...inPlace.store.world.values()].some((cells) => cells.includes(LEAVES)), name);
      assert.deepEqual([...withJobs.meshes.keys()].sort(), [...inPlace.meshes.keys()].sort(), name);
      for (const [k, mesh] of inPlace.meshes) assert.deepEqual(arrays(withJobs.meshes.get(k)), arrays(mesh), `${name}: chunk ${k}`);
      assert.ok(madeRight(withJobs.chunkMeshes.stats.jobs), name);
    }
  });

  test('a first frame that comes before the workers are done makes the rest of the spawn in place', () => {
    const jobs = createFakeJobs({ size: 1, perWorker: 60 });
    const inPlace = createWorld({ scene: new Scene(), seed: 12345, renderDistance: 3, random: seeded() });
    const withJobs = createWorld({ scene: new Scene(), seed: 12345, renderDistance: 3, random: seeded(), jobs });
    inPlace.spawn();
    withJobs.spawn();
    // Most columns, then meshes of chunks whose columns are all in.
    jobs.deliver(30);
    jobs.deliver(5, { newestFirst: true });
    assert.ok(withJobs.streaming.asked.size > 0 && withJobs.meshes.size > 0, 'the meshes made so far are shown');
    withJobs.ensureAround(8, 8);
    assert.deepEqual(new Map(withJobs.store.world), new Map(inPlace.store.world));
    for (let i = 0; i < 10 && !withJobs.settled(); i++) {
      withJobs.remeshTick(48);
      jobs.deliver();
    }
    assert.ok(withJobs.settled());
  });

  test('a border crossing finds its new columns drawn; the ring made ahead waits for the workers however late they are', () => {
    const jobs = createFakeJobs({ size: 1, perWorker: 100 });
    // No trees: a tree of the new ring can make a chunk in the square, which
    // is then built in place a frame later, as it must be.
    const terrain = { ...TERRAIN, treeChance: 0 };
    const world = createWorld({ scene: new Scene(), seed: 12345, renderDistance: 2, terrain, jobs, sight: () => ({ x: 24, z: 8, reach: 400, shadow: null }) });
    world.spawn();
    jobs.deliver();
    world.ensureAround(8, 8);
    world.remeshTick(48);
    jobs.deliver();
    // Generated columns at x with a mesh.
    const columnsAt = (x) => [...world.streaming.generated].filter((k) => unpackKey(k)[0] === x && world.meshes.has(k));
    assert.equal(columnsAt(3).length, 7, 'the ring ahead is drawn before the player comes');
    const builtHere = () => world.chunkMeshes.stats.builds - world.chunkMeshes.stats.jobs;
    const before = builtHere();
    world.ensureAround(24, 8);
    // The new ring's columns come, its meshes do not, for frames.
    jobs.deliver(7);
    assert.equal(world.streaming.asked.size, 0);
    for (let frame = 0; frame < 5; frame++) world.remeshTick(48);
    assert.deepEqual([builtHere() - before, columnsAt(4).length], [0, 0]);
    jobs.deliver();
    assert.equal(columnsAt(4).length, 7);
    assert.equal(builtHere(), before);
  });

  test('a world whose columns and meshes come from the workers, after its spawn, edits and a flight, has the cells and meshes of one made in place', () => {
    // Trees off: their draw is unseeded, and arrivals change the order of
    // the draws. The workers fill a ring beyond the square, so the world made
    // in place has a square one wider. The workers have room for every
    // column asked for, and answer a few jobs between frames.
    const terrain = { ...TERRAIN, treeChance: 0 };
    const jobs = createFakeJobs({ size: 2, perWorker: 40 });
    const options = { scene: new Scene(), seed: 12345, terrain };
    const withJobs = createWorld({ ...options, renderDistance: 2, jobs });
    const inPlace = createWorld({ ...options, renderDistance: 3 });
    const flight = [[8, 8], [30, 8], [50, 20], [90, 40], [95, 60]];
    for (const world of [withJobs, inPlace]) {
      world.spawn();
      jobs.deliver();
      assert.ok(world.settled());
      for (const [x, y, z, id] of LAND_EDITS) world.setBlock(x, y, z, id, true);
      // Edits received for columns on the way, kept when they come.
      for (const [x, y, z, id] of AHEAD_EDITS) world.receiveBlock(x, y, z, id);
      // Columns that arrive between the frames, and square columns that
      // have not arrived by the frame that needs them.
      for (const [x, z] of flight) {
        world.ensureAround(x, z);
        world.remeshTick(48);
        jobs.deliver(4);
      }
      world.ensureAround(...flight.at(-1));
      world.remeshTick(Infinity);
      jobs.deliver();
    }
    assert.ok(jobs.sent > 100 && withJobs.settled());
    assert.ok(withJobs.chunkMeshes.stats.jobs > 50);
    // A ring column the workers had no room for before the player moved on
    // is never asked for: compare the columns the workers' world has.
    const { generated } = withJobs.streaming;
    assert.ok([...generated].every((k) => inPlace.streaming.generated.has(k)));
    const made = (k) => {
      const [cx, , cz] = unpackKey(k);
      return generated.has(packKey(cx, 0, cz));
    };
    const chunksOf = (world) => [...world.store.world].filter(([k]) => made(k)).sort(([a], [b]) => a - b);
    assert.deepEqual(chunksOf(withJobs), chunksOf(inPlace));
    for (const [x, y, z, id] of AHEAD_EDITS) {
      const [cx, cy, cz] = [Math.floor(x / 16), Math.floor(y / 32), Math.floor(z / 16)];
      const cells = withJobs.store.cells(packKey(cx, cy, cz), new Uint8Array(8192));
      assert.equal(cells[((y % 32) * 16 + (z & 15)) * 16 + (x & 15)], id, `${x},${y},${z}`);
    }
    const allMade = (k) => {
      const [cx, cy, cz] = unpackKey(k);
      return made(k) && SIDES.every(([dx, dz]) => made(packKey(cx + dx, cy, cz + dz)));
    };
    const shown = [...inPlace.meshes.keys()].filter(allMade);
    assert.ok(shown.length > 50);
    for (const k of shown) assert.deepEqual(arrays(withJobs.meshes.get(k)), arrays(inPlace.meshes.get(k)), `chunk ${k}`);
  });
});

describe('mesh results and what changed since their job was sent', () => {
  // Chunk c and its east neighbour, each with a stone, built once by the
  // workers; then cells change by terrain writes (no edits) and chunk c is
  // asked for again, its job held.
  function sentAgain(cells, [cx, cy, cz] = [0, 0, 0]) {
    const store = createChunkStore();
    const jobs = createFakeJobs();
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, sight: () => null });
    store.writeBlock(cx * 16 + 4, cy * 32 + 4, 4, STONE, true);
    store.writeBlock(cx * 16 + 20, cy * 32 + 4, 4, STONE, true);
    chunkMeshes.remeshTick(10);
    jobs.deliver();
    const k = packKey(cx, cy, cz);
    const before = chunkMeshes.meshes.get(k);
    for (const [x, y, z, id] of cells) store.writeBlock(x, y, z, id, true);
    store.toBuild.clear();
    chunkMeshes.refreshChunk(cx, cy, cz);
    assert.equal(jobs.held(), 1);
    return { store, jobs, chunkMeshes, before, k, mesh: () => chunkMeshes.meshes.get(k) };
  }

  test('a mesh whose chunk or border cells changed after its job was sent is not shown; the chunk is sent again', () => {
    // [case, the chunk, a change made while its job is out]
    const cases = [
      ['own cell', [0, 0, 0], [5, 4, 4, GLASS]],
      ['east border cell', [0, 0, 0], [16, 9, 9, STONE]],
      ['the top layer below the chunk above', [0, 1, 0], [5, 31, 5, STONE]],
    ];
    for (const [name, chunk, change] of cases) {
      const world = sentAgain([[7, chunk[1] * 32 + 7, 7, STONE]], chunk);
      world.store.writeBlock(...change, true);
      world.store.toBuild.clear();
      world.jobs.deliver(1);
      assert.equal(world.mesh(), world.before, name);
      assert.equal(world.jobs.held(), 1, name);
      world.jobs.deliver();
      assert.notEqual(world.mesh(), world.before, name);
      assert.ok(world.chunkMeshes.settled(), name);
    }
  });

  test('a result made from cells that have not changed is shown', () => {
    const world = sentAgain([[7, 7, 7, STONE], [40, 4, 4, STONE]]);
    world.jobs.deliver();
    assert.equal(world.mesh().geometry.getAttribute('position').count, 12 * 6);
  });

  test('an edit through setBlock is built in place in the next frame, ahead of the workers, and the older job is dropped', () => {
    const world = sentAgain([[7, 7, 7, STONE]]);
    world.store.setBlock(8, 8, 8, GLASS, true);
    world.chunkMeshes.remeshTick(10);
    const edited = world.mesh();
    assert.equal(edited.geometry.getAttribute('position').count, 18 * 6);
    world.jobs.deliver();
    assert.equal(world.mesh(), edited);
    assert.ok(world.chunkMeshes.settled());
  });

  test('chunks without a mesh are sent first, nearest to the eye first; then rebuilds', () => {
    const store = createChunkStore();
    const jobs = createFakeJobs({ perWorker: 1 });
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, sight: () => ({ x: 8, z: 8, reach: 400, shadow: null }) });
    chunkMeshes.releaseFar();
    store.writeBlock(20, 4, 4, STONE, true);
    chunkMeshes.remeshTick(10);
    jobs.deliver();
    jobs.order.length = 0;
    // A job out, then a rebuild next to the eye and new chunks far and near.
    for (const cx of [9, 1, 6, -3]) store.writeBlock(cx * 16 + 4, 5, 4, STONE, true);
    chunkMeshes.remeshTick(10);
    jobs.deliver();
    assert.deepEqual(jobs.order, ['9,0,0', '-3,0,0', '6,0,0', '1,0,0']);
  });

  test('a thread that waits for the workers builds what they would take last, for the time it is given', () => {
    const store = createChunkStore();
    const jobs = createFakeJobs({ perWorker: 1 });
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, sight: () => ({ x: 8, z: 8, reach: 400, shadow: null }) });
    chunkMeshes.releaseFar();
    for (const cx of [2, 9, 0, 5, 7]) store.writeBlock(cx * 16 + 4, 4, 4, STONE, true);
    chunkMeshes.remeshTick(10);
    assert.deepEqual(jobs.order, ['2,0,0']);
    // Each look at the clock takes a millisecond: two builds fit in 2.5.
    let now = 0;
    assert.ok(chunkMeshes.helpWorkers(2.5, { now: () => now++ }));
    assert.deepEqual([...chunkMeshes.meshes.keys()].map((k) => unpackKey(k)[0]).sort(), [7, 9]);
    jobs.deliver();
    assert.deepEqual(jobs.order, ['2,0,0', '0,0,0', '5,0,0']);
    assert.ok(chunkMeshes.settled());
    assert.equal(chunkMeshes.helpWorkers(10), false);
  });

  test('workers that fail leave their chunks to this thread: those in sight built at once, the rest queued', () => {
    const store = createChunkStore();
    const jobs = createFakeJobs({ perWorker: 1 });
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, sight: () => ({ x: 8, z: 8, reach: 40, shadow: null }) });
    chunkMeshes.releaseFar();
    for (const cx of [0, 1, 5]) store.writeBlock(cx * 16 + 4, 4, 4, STONE, true);
    chunkMeshes.remeshTick(10);
    assert.equal(jobs.held(), 1);
    jobs.fail();
    assert.deepEqual([...chunkMeshes.meshes.keys()].sort(), [packKey(0, 0, 0), packKey(1, 0, 0)].sort());
    assert.deepEqual([...store.toBuild], [packKey(5, 0, 0)]);
    assert.ok(chunkMeshes.settled());
    chunkMeshes.remeshTick(10);
    assert.equal(chunkMeshes.meshes.size, 3);
    assert.equal(chunkMeshes.stats.jobs, 0);
  });
});

describe('job pool', () => {
  test('holds perWorker jobs a worker, more only when asked; taken over by the next world, it answers the old jobs to nobody', () => {
    const workers = [];
    const makeWorker = () => {
      const worker = { sent: [], postMessage: (message) => worker.sent.push(...(message.jobs ?? [message])), terminate() {} };
      workers.push(worker);
      return worker;
    };
    const pool = createJobPool({ source: 'self.onmessage = null;', count: 1, perWorker: 2, makeWorker, soon: (fn) => fn() });
    const answers = [];
    const answer = (name) => (result) => answers.push([name, result]);
    assert.ok(pool.post('mesh', {}, [], answer('first')) && pool.post('mesh', {}, [], answer('second')));
    assert.equal(pool.room(), 0);
    assert.equal(pool.post('mesh', {}, [], answer('refused')), false);
    assert.ok(pool.post('column', {}, [], answer('beyond room'), { beyondRoom: true }));
    const freed = { before: 0, after: 0 };
    pool.onFree(() => freed.before++);
    const [worker] = workers;
    worker.onmessage({ data: { answers: [{ id: worker.sent[0].id, result: 'a' }] } });
    pool.reset();
    pool.onFree(() => freed.after++);
    assert.ok(pool.post('mesh', {}, [], answer('new world'), { beyondRoom: true }));
    for (const { id } of worker.sent.slice(1)) worker.onmessage({ data: { answers: [{ id, result: id }] } });
    assert.deepEqual(answers, [['first', 'a'], ['new world', 4]]);
    assert.deepEqual(freed, { before: 1, after: 3 });
    assert.equal(pool.room(), 2);
    pool.terminate();
  });

  // A pool of fake workers on a clock the test moves, its look at their
  // silence fired by hand.
  function poolOn(count) {
    const workers = [];
    const makeWorker = () => {
      const worker = {
        sent: [], terminated: false, postMessage: (message) => worker.sent.push(...(message.jobs ?? [message])), terminate: () => (worker.terminated = true),
      };
      workers.push(worker);
      return worker;
    };
    const clock = { now: 0 };
    const due = [];
    const pool = createJobPool({
      source: 'x', count, perWorker: 4, makeWorker, clock: () => clock.now, soon: (fn) => fn(),
      timers: { set: (fn) => due.push(fn), clear: () => due.splice(0) },
    });
    const wait = (ms) => {
      clock.now += ms;
      for (const fn of due.splice(0)) fn();
    };
    const answer = (worker) => {
      for (const { id } of worker.sent.splice(0)) worker.onmessage({ data: { answers: [{ id, result: id }] } });
    };
    return { pool, workers, wait, answer };
  }

  test('a worker silent too long is ended alone: its jobs come back taken, a new worker takes its slot with the setups; a slot that keeps losing workers stays empty, and none left breaks the pool', () => {
    const { pool, workers, wait, answer } = poolOn(2);
    const answers = [];
    pool.broadcast({ setup: 'mesh', n: 1 });
    pool.broadcast({ setup: 'mesh', n: 2 });
    pool.broadcast({ setup: 'column' });
    // Idle for long before its jobs: silence counts from the first job.
    wait(3 * JOBS.silentMs);
    for (let i = 0; i < 4; i++) pool.post('mesh', {}, [], (result, why) => answers.push(why ?? result));
    const [quiet, alive] = workers;
    // Looks that come on time, while the quiet one holds jobs and the other answers.
    for (let t = 0; t < JOBS.silentMs; t += JOBS.lookMs) {
      answer(alive);
      wait(JOBS.lookMs);
    }
    assert.equal(answers.filter((r) => r === JOB_TAKEN).length, 0, 'not yet');
    wait(JOBS.lookMs);
    assert.equal(quiet.terminated, true);
    assert.deepEqual(answers.filter((r) => r === JOB_TAKEN).length, 2, 'its two jobs taken back');
    assert.equal(workers.length, 3, 'a new worker in its slot');
    assert.deepEqual(workers[2].sent, [{ setup: 'mesh', n: 2 }, { setup: 'column' }], 'the latest setup of each kind');
    assert.equal(pool.room(), 8);
    // A late answer of the worker that was ended is nobody's.
    quiet.onmessage({ data: { answers: [{ id: 1, result: 'late' }] } });
    assert.ok(!answers.includes('late'));
    // A look far later than due: the page itself stopped, its answers unread.
    pool.post('mesh', {}, [], () => {});
    pool.post('mesh', {}, [], () => {});
    wait(10 * JOBS.silentMs);
    assert.equal(alive.terminated, false);
    // Workers that never answer: each slot loses 1 + strikes of them, then stays empty.
    for (let i = 0; i < 20 && !pool.broken; i++) {
      for (let j = 0; j < 2; j++) pool.post('mesh', {}, [], () => {});
      for (let t = 0; t <= JOBS.silentMs; t += JOBS.lookMs) wait(JOBS.lookMs);
    }
    assert.equal(pool.broken, true, 'none left alive');
    assert.equal(workers.length, 2 * (1 + JOBS.strikes));
    assert.ok(workers.every((w) => w.terminated));
  });

  test('an error ends its worker only, and a job that throws ends nothing: each comes back with why, the others answer on; a reused pool starts whole', () => {
    const { pool, workers, answer } = poolOn(2);
    const answers = [];
    for (let i = 0; i < 4; i++) pool.post('mesh', {}, [], (result, why) => answers.push([result, why]));
    const prevented = [];
    workers[0].onerror({ preventDefault: () => prevented.push(true) });
    assert.deepEqual(answers, [[null, JOB_TAKEN], [null, JOB_TAKEN]]);
    assert.deepEqual(prevented, [true]);
    assert.equal(pool.broken, false);
    const [, second] = workers;
    second.onmessage({ data: { answers: [{ id: second.sent[0].id, failed: true }] } });
    answer(second);
    assert.deepEqual(answers.slice(2), [[null, JOB_THREW], [4, undefined]]);
    assert.equal(second.terminated, false);
    // A slot whose workers all fail stays empty until the pool passes to the next world.
    for (let i = 0; i < JOBS.strikes; i++) workers.at(-1).onerror();
    assert.equal(pool.room(), 4);
    pool.reset();
    assert.equal(pool.room(), 8);
    assert.equal(workers.length, 2 + JOBS.strikes + 1);
  });

  test('the jobs a task posts leave as one message; all are answered, one that throws fails alone, and a worker that dies with a batch out or waiting gives all of it back', () => {
    const kinds = {
      echo: {
        setup() {},
        run: (state, { n }) => {
          if (n === 2) throw new Error('a job that throws');
          return { result: n * 10, transfer: [] };
        },
      },
    };
    const workers = [];
    const makeWorker = () => {
      const worker = { messages: [], postMessage: (message) => worker.messages.push(message), terminate() {} };
      workers.push(worker);
      return worker;
    };
    const due = [];
    const endTask = () => due.splice(0).forEach((fn) => fn());
    const pool = createJobPool({ source: 'x', count: 1, perWorker: 8, makeWorker, soon: (fn) => due.push(fn) });
    const answers = [];
    const postAll = (...ns) => ns.forEach((n) => pool.post('echo', { n }, [], (result, why) => answers.push([n, result, why])));
    // [case, ms each job takes on the worker, answer messages]
    const cases = [['quick jobs', 0, 1], ['jobs longer than an answer waits', ANSWER_EVERY_MS, 3]];
    for (const [name, jobMs, messages] of cases) {
      answers.length = 0;
      postAll(1, 2, 3);
      const [worker] = workers;
      assert.equal(worker.messages.length, 0, `${name}: nothing leaves before the task ends`);
      endTask();
      assert.deepEqual(worker.messages.map(({ jobs }) => jobs.length), [3], name);
      let t = 0;
      const replies = [];
      answerMessage({}, structuredClone(worker.messages.pop()), (message) => replies.push(message), { kinds, now: () => (t += jobMs) });
      assert.equal(replies.length, messages, name);
      for (const data of replies) worker.onmessage({ data });
      assert.deepEqual(answers, [[1, 10, undefined], [2, null, JOB_THREW], [3, 30, undefined]], name);
    }
    // A caller that throws on its answer keeps none of the others from theirs.
    answers.length = 0;
    pool.post('echo', { n: 7 }, [], () => {
      throw new Error('a caller that throws');
    });
    postAll(8);
    endTask();
    const batch = workers[0].messages.pop();
    const replies = [];
    answerMessage({}, batch, (message) => replies.push(message), { kinds, now: () => 0 });
    assert.throws(() => workers[0].onmessage({ data: replies[0] }), /a caller that throws/);
    assert.deepEqual(answers, [[8, 80, undefined]]);
    answers.length = 0;
    postAll(4, 5);
    endTask();
    postAll(6);
    workers[0].onerror({ preventDefault() {} });
    endTask();
    assert.deepEqual(answers, [[4, null, JOB_TAKEN], [5, null, JOB_TAKEN], [6, null, JOB_TAKEN]]);
    assert.deepEqual(workers[1].messages, [], 'the new worker gets none of them');
    pool.terminate();
  });

  test('the warm-up a worker runs when it starts needs nothing from the page', () => {
    assert.deepEqual(JOB_KINDS.warm.run({}, { rounds: 3 }), { result: null, transfer: [] });
  });
});

// The heap each kind of thing the peers' bound counts (peer-bound.js) holds,
// measured in Node with the real world (store, chunk meshes, release and
// cold packing) beside what the store counts for it. Prints one JSON line
// a kind: { kind, constant, instances, counted, measured }, the last two in
// bytes an instance. peer-bound.test.mjs runs it; by hand:
//
//   node --expose-gc --no-flush-bytecode client/src/world/peer-bound-heap.mjs
//
// (code not run for a while would otherwise be dropped between measures).
// A figure moves by a tenth or so from run to run, as the engine's tiers
// grow arrays by different steps.
import { Scene } from 'three';
import { packKey } from './chunks.js';
import { PACKED } from './held-chunks.js';
import { createWorld } from './world.js';

const gc = globalThis.gc;
if (!gc) throw new Error('run with node --expose-gc');
const STONE = 3;
const GLASS = 5;
const SAND = 6;

// The JS heap and the typed arrays' contents, which live outside it, once
// collections and the sweeping behind them have finished.
async function heap() {
  for (let i = 0; i < 4; i++) {
    gc();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const { heapUsed, arrayBuffers } = process.memoryUsage();
  return heapUsed + arrayBuffers;
}

// A world with the eye at the spawn and nothing generated: every chunk
// below is far out of sight, its rebuild held back with the released ones.
function farWorld() {
  const clock = { now: 0 };
  const eye = { x: 8, z: 8, reach: 120, shadow: null };
  const world = createWorld({ scene: new Scene(), seed: 1, sight: () => ({ ...eye }), now: () => clock.now });
  world.chunkMeshes.releaseFar();
  // Sand left over air falls: the world's own write.
  world.hooks.tryFall = (x, y, z) => {
    if (world.idAt(x, y, z) === SAND && world.idAt(x, y - 1, z) === 0) world.setBlock(x, y, z, 0, true);
  };
  // Every chunk waiting goes cold (packed if it can be).
  world.coolDown = () => {
    while (world.cold.waiting.size) {
      clock.now += 6000;
      world.cold.packTick();
    }
  };
  return world;
}

// Cell i (below 1,025) of far chunk c, above generation's reach: no record.
const farCell = (c, i) => [1_000_000 + 16 * c + (i % 16), 4100 + (i >> 8), (i >> 4) & 15];

// n chunks of a flight left behind: land (stone below y = 10, sand at 10 and
// 11) in generated columns among generated ones, released, gone cold and
// packed. Returns cell(c, i), cell i (below 512) of chunk c. They share one
// array until packed, so that no array freed before a measure is still
// being swept.
const land = new Uint8Array(16 * 32 * 16).fill(STONE, 0, 10 * 256).fill(SAND, 10 * 256, 12 * 256);

function packedChunks(world, n) {
  const { store } = world;
  const side = Math.ceil(Math.sqrt(n));
  const at = (c) => [1000 + (c % side), 1000 + Math.floor(c / side)];
  for (let c = 0; c < n; c++) {
    const [cx, cz] = at(c);
    store.adoptChunk(packKey(cx, 0, cz), land);
    world.hooks.queue(packKey(cx, 0, cz), cx, cz);
  }
  for (let x = 999; x <= 1000 + side; x++) for (let z = 999; z <= 1000 + side; z++) store.generated.add(packKey(x, 0, z));
  world.coolDown();
  return (c, i) => [at(c)[0] * 16 + (i % 16), 5 - (i >> 8), at(c)[1] * 16 + ((i >> 4) & 15)];
}

// n new cells written as write(c, i): cells first to size(c) - 1 of chunk
// or column c, c = 0, 1, ...; sizes spread over [2, most], so that a figure
// a cell averages over the arrays' and tables' growth steps.
function grow(n, count, first, most, write) {
  let cells = 0;
  for (let c = 0; c < count && cells < n; c++) {
    const size = 2 + ((c * 389) % (most - 1));
    for (let i = first; i < size && cells < n; i++, cells++) write(c, i);
  }
  if (cells < n) throw new Error(`${cells} cells of ${n}`);
}

// [kind, the constants that count it, instances, set-up(world, n) -> state,
// edit(world, n, state): the received edits that make n of the kind].
const KINDS = [
  ['far chunk of one received cell', 'chunkBytes + cellBytes', 5000, () => null, (world, n) => {
    for (let c = 0; c < n; c++) world.receiveBlock(...farCell(c, 0), STONE);
  }],
  ['second received cell of a far sparse chunk', 'roomBytes + cellBytes', 5000, (world, n) => {
    for (let c = 0; c < n; c++) world.receiveBlock(...farCell(c, 0), STONE);
  }, (world, n) => {
    for (let c = 0; c < n; c++) world.receiveBlock(...farCell(c, 1), STONE);
  }],
  ['more received cells of a far sparse chunk', 'cellBytes', 200_000, (world) => {
    for (let c = 0; c < 600; c++) for (const i of [0, 1]) world.receiveBlock(...farCell(c, i), STONE);
  }, (world, n) => grow(n, 600, 2, 1024, (c, i) => world.receiveBlock(...farCell(c, i), STONE))],
  ['first received cell of a packed chunk', 'patchBytes + cellBytes', 3000, (world, n) => packedChunks(world, n), (world, n, cell) => {
    for (let c = 0; c < n; c++) world.receiveBlock(...cell(c, 0), GLASS);
  }],
  ['more received cells of a packed chunk', 'cellBytes', 100_000, (world) => {
    const cell = packedChunks(world, 1200);
    for (let c = 0; c < 1200; c++) world.receiveBlock(...cell(c, 0), GLASS);
    return cell;
  }, (world, n, cell) => grow(n, 1200, 1, PACKED.patches, (c, i) => world.receiveBlock(...cell(c, i), GLASS))],
  ['record of a column with its first kept cell', 'recordBytes + recordCellBytes', 5000, (world, n) => {
    // The world's cell at y 5, so that the received edit adds no cell of
    // its own to the chunk.
    for (let c = 0; c < n; c++) world.setBlock(1_000_000 + 16 * c, 5, 0, STONE, true);
  }, (world, n) => {
    for (let c = 0; c < n; c++) world.receiveBlock(1_000_000 + 16 * c, 5, 0, GLASS);
  }],
  ['more kept cells of a record', 'recordCellBytes', 200_000, (world) => {
    // Plain chunks, so that a received edit adds only to the record.
    for (let c = 0; c < 100; c++) world.store.chunkAt(1000 + 2 * c, 0, 0);
    for (let c = 0; c < 100; c++) world.receiveBlock((1000 + 2 * c) * 16, 0, 0, STONE);
  }, (world, n) => grow(n, 100, 1, 8192, (c, i) => world.receiveBlock((1000 + 2 * c) * 16 + (i % 16), i >> 8, (i >> 4) & 15, STONE))],
  ['far sparse chunk made plain past its sparse cells', 'plainBytes', 200, () => null, (world, n) => {
    for (let c = 0; c < n; c++) for (let i = 0; i <= 1024; i++) world.receiveBlock(...farCell(c, i), STONE);
  }],
  ['packed chunk made plain past its patch', 'plainBytes', 400, (world, n) => packedChunks(world, n), (world, n, cell) => {
    for (let c = 0; c < n; c++) for (let i = 0; i <= PACKED.patches; i++) world.receiveBlock(...cell(c, i), GLASS);
  }],
  ['packed chunk thawed by the falls of a received break', 'plainBytes', 500, (world, n) => packedChunks(world, n), (world, n, cell) => {
    for (let c = 0; c < n; c++) {
      const [x, , z] = cell(c, 0);
      world.receiveBlock(x, 9, z, 0);
    }
  }],
];

const kept = [];

// The kind's edits in a world of their own: the bytes counted and the heap
// grown, an instance.
async function measure([kind, constant, instances, setUp, edit]) {
  const world = farWorld();
  const state = setUp(world, instances);
  const before = await heap();
  const counted = world.store.peerBytes();
  edit(world, instances, state);
  const measured = (await heap()) - before;
  kept.push(world, state); // held until measured
  return { kind, constant, instances, counted: (world.store.peerBytes() - counted) / instances, measured: measured / instances };
}

// A first pass compiles and optimizes the code every path runs, which would
// otherwise land in the figures.
for (const entry of KINDS) await measure(entry);
kept.length = 0;
for (const entry of KINDS) console.log(JSON.stringify(await measure(entry)));

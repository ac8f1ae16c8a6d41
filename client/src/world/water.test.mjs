import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createChunkStore } from './chunks.js';
import { createWater } from './water.js';

const [STONE, WATER] = [3, 9];

// A stone floor at y = 0 from x, z = -4 to 4, counting every write.
function floorWorld() {
  const store = createChunkStore();
  for (let x = -4; x <= 4; x++) for (let z = -4; z <= 4; z++) store.setBlock(x, 0, z, STONE, true);
  const writes = [];
  const setBlock = store.setBlock;
  const counted = { ...store, setBlock: (...a) => (writes.push(a), setBlock(...a)) };
  return { store, water: createWater({ store: counted }), writes };
}

test('water falls as far as air reaches within one call, then spreads; the budget is tested before each entry', () => {
  const { store, water, writes } = floorWorld();
  store.setBlock(0, 6, 0, WATER, true);
  water.enqW(0, 6, 0);
  water.wTick(5); // five falls use the budget up, yet the entry at the floor still spreads: 9 moves
  assert.deepEqual([1, 2, 3, 4, 5, 6].map((y) => store.idAt(0, y, 0)), [WATER, 0, 0, 0, 0, 0]);
  assert.equal(writes.length, 5 * 2 + 4);
  // The source and its four new neighbours wait for the next call, unvisited.
  assert.deepEqual(water.wq, [[0, 1, 0], [1, 1, 0], [-1, 1, 0], [0, 1, 1], [0, 1, -1]]);
  writes.length = 0;
  water.wTick(0);
  assert.deepEqual(writes.length, 3, 'one entry: (1, 1, 0) spreads into its three free sides');
  assert.equal(store.idAt(2, 1, 0), WATER);
});

test('a cell that is no longer water drops out of the queue', () => {
  const { store, water } = floorWorld();
  water.enqW(0, 1, 0); // air
  store.setBlock(2, 1, 2, STONE, true);
  water.enqW(2, 1, 2);
  water.wTick(160);
  assert.deepEqual(water.wq, []);
});

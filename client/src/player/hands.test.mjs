import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createItemHands } from '../items/item-hands.js';
import { createItems } from '../items/items.js';
import { createChunkStore } from '../world/chunks.js';
import { createHands } from './hands.js';
import { interPlayer, pickBlock, viewDirection } from './targeting.js';

const [GRASS, DIRT, STONE, PLANKS, GLASS, SAND, BRICK, LEAVES, WATER, LOG, SWORD, PICKAXE, STICK, TABLE] =
  [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14];

// Timers that run only when the test says so; cleared ones never run.
function manualTimers() {
  const pending = new Map();
  let next = 1;
  return {
    set(fn) {
      pending.set(next, fn);
      return next++;
    },
    clear: (handle) => pending.delete(handle),
    pending,
    runNext() {
      const [handle, fn] = pending.entries().next().value;
      pending.delete(handle);
      fn();
    },
  };
}

// One block at (0, 5, 0), picked from the air cell above it, a player well
// clear of it, and real items.
function handsWorld({ mode = 'survival', id = DIRT } = {}) {
  const store = createChunkStore();
  store.setBlock(0, 5, 0, id, true);
  const items = createItems();
  const itemHands = createItemHands({ items, mode: () => mode });
  itemHands.openCraftingTable = () => (items.craftingMode = '3x3');
  const timers = manualTimers();
  const bar = { shown: false, fraction: 0, show: (v) => (bar.shown = v), fill: (f) => (bar.fraction = f) };
  const player = { pos: { x: 5.5, y: 10, z: 5.5 }, size: { x: 0.6, y: 1.8, z: 0.6 } };
  const eye = { x: 0.5, y: 7.5, z: 0.5 };
  const pick = () => pickBlock(eye, { x: 0, y: -1, z: 0 }, store.idAt);
  const hands = createHands({ pick, store, player, mode: () => mode, items: itemHands, bar, timers });
  // Holds the button until the break ends; returns the number of steps.
  const hold = () => {
    hands.pressLeft();
    let steps = 0;
    while (timers.pending.size) {
      timers.runNext();
      steps += 1;
    }
    return steps;
  };
  return { store, items, hands, timers, bar, player, eye, hold };
}

describe('breaking', () => {
  const survivalSteps = [
    [GLASS, 5], [LEAVES, 5], [GRASS, 7], [SAND, 7], [DIRT, 9], [SWORD, 11], [PICKAXE, 11], [STICK, 11], [TABLE, 11],
    [PLANKS, 12], [LOG, 12], [BRICK, 24],
  ];
  for (const [id, steps] of survivalSteps) {
    test(`id ${id} breaks in ${steps} survival steps into the backpack`, () => {
      const w = handsWorld({ id });
      assert.equal(w.hold(), steps);
      assert.equal(w.store.idAt(0, 5, 0), 0);
      assert.deepEqual(w.items.inventory[0], id === SWORD || id === PICKAXE ? { id, count: 1, durability: 100 } : { id, count: 1 });
      assert.deepEqual([w.bar.shown, w.bar.fraction], [false, 1]);
    });
  }

  test('creative breaks anything in one step, collects nothing and shows no bar', () => {
    const w = handsWorld({ mode: 'creative', id: STONE });
    w.hands.pressLeft();
    assert.equal(w.bar.shown, false);
    w.timers.runNext();
    assert.equal(w.store.idAt(0, 5, 0), 0);
    assert.equal(w.items.inventory[0], null);
  });

  test('survival stone needs a wooden pickaxe in the selected slot, and wears it', () => {
    const w = handsWorld({ id: STONE });
    w.items.inventory[0] = { id: PICKAXE, count: 1, durability: 100 }; // in the backpack it does not count
    assert.equal(w.hold(), 200);
    assert.equal(w.store.idAt(0, 5, 0), STONE, 'refused after the full hold');
    w.items.hotbar[w.items.sel] = { id: PICKAXE, count: 2, durability: 2 };
    w.hold();
    assert.deepEqual(w.items.hotbar[w.items.sel], { id: PICKAXE, count: 2, durability: 1 });
    w.store.setBlock(0, 5, 0, STONE, true);
    w.hold();
    assert.equal(w.store.idAt(0, 5, 0), 0, 'the last use still breaks');
    assert.equal(w.items.hotbar[w.items.sel], null, 'and the whole stack goes');
    assert.deepEqual(w.items.inventory[1], { id: STONE, count: 2 });
  });

  test('water is never a target, and a lost target ends the break', () => {
    const wet = handsWorld({ id: WATER });
    wet.hands.pressLeft();
    assert.equal(wet.hands.state.breaking, false);
    const w = handsWorld({ id: DIRT });
    w.hands.pressLeft();
    w.timers.runNext();
    w.eye.x = 3.5; // looked away
    w.timers.runNext();
    assert.deepEqual([w.hands.state.breaking, w.bar.shown, w.timers.pending.size], [false, false, 0]);
  });

  test('a step left pending by an earlier press never advances the next break', () => {
    const w = handsWorld({ id: DIRT });
    w.hands.pressLeft();
    w.hands.releaseLeft();
    w.hands.pressLeft();
    w.hands.pressLeft();
    assert.equal(w.timers.pending.size, 1);
    let steps = 0;
    while (w.timers.pending.size) {
      w.timers.runNext();
      steps += 1;
    }
    assert.equal(steps, 9);
  });
});

describe('placing', () => {
  test('survival takes from the backpack first, then from the selected stack', () => {
    const w = handsWorld({ id: STONE });
    const { items } = w;
    items.hotbar[items.sel] = { id: PLANKS, count: 2 };
    items.inventory[4] = { id: PLANKS, count: 1 };
    const place = () => w.hands.pressRight();
    place(); // onto (0, 6, 0), from the backpack although the hotbar holds planks
    assert.deepEqual([items.inventory[4], items.hotbar[items.sel]], [null, { id: PLANKS, count: 2 }]);
    place(); // onto (0, 7, 0), from the selected stack
    assert.deepEqual(items.hotbar[items.sel], { id: PLANKS, count: 1 });
    w.eye.y = 9.5;
    place(); // onto (0, 8, 0): the last plank empties the slot
    assert.deepEqual([6, 7, 8].map((y) => w.store.idAt(0, y, 0)), [PLANKS, PLANKS, PLANKS]);
    assert.equal(items.hotbar[items.sel], null);
    place();
    assert.equal(w.store.idAt(0, 9, 0), 0, 'an empty slot places nothing');
  });

  test('creative places the palette entry; nothing goes into the player or into water', () => {
    const w = handsWorld({ mode: 'creative', id: STONE });
    w.items.sel = 11; // wooden_pickaxe, an item placed as a block
    w.player.pos = { x: 0.5, y: 6, z: 0.5 };
    w.hands.pressRight();
    assert.equal(w.store.idAt(0, 6, 0), 0, 'the cell overlaps the player');
    w.player.pos = { x: 1.8, y: 6, z: 0.5 }; // touching the cell's side only
    w.hands.pressRight();
    assert.equal(w.store.idAt(0, 6, 0), PICKAXE);
    w.store.setBlock(0, 7, 0, WATER, true);
    w.eye.y = 8.5;
    w.hands.pressRight();
    assert.equal(w.store.idAt(0, 8, 0), PICKAXE, 'in front of the water surface');
  });

  test('a crafting table opens 3 x 3 crafting instead', () => {
    const w = handsWorld({ mode: 'creative', id: TABLE });
    w.hands.pressRight();
    assert.equal(w.items.craftingMode, '3x3');
    assert.equal(w.store.idAt(0, 6, 0), 0);
  });
});

describe('targeting', () => {
  const store = createChunkStore();
  for (const [x, y, z, id] of [[0, 0, -6, STONE], [5, 0, 5, LEAVES], [1, 0, 1, STONE], [3, 2, 3, WATER]]) store.setBlock(x, y, z, id, true);
  const along = (x, z) => ({ x: x / Math.hypot(x, z), y: 0, z: z / Math.hypot(x, z) });
  const cases = [
    // Only the 61st sample, at t = 5.999999999999995, reaches 5.95 blocks away.
    { name: 'reach just under 6', eye: { x: 0.5, y: 0.5, z: 0.95 }, dir: viewDirection(0, 0), want: [0, 0, -6], prev: [0, 0, -5] },
    { name: 'out of reach', eye: { x: 0.5, y: 0.5, z: 1.05 }, dir: viewDirection(0, 0), want: null },
    { name: 'the eye inside leaves picks them', eye: { x: 5.5, y: 0.5, z: 5.5 }, dir: viewDirection(0, 0), want: [5, 0, 5], prev: [5, 0, 5] },
    { name: 'a diagonal ray clips past the edge', eye: { x: 0.5, y: 0.5, z: 0.5 }, dir: along(1, 1), want: [1, 0, 1], prev: [0, 0, 0] },
    { name: 'water is picked', eye: { x: 3.5, y: 4.5, z: 3.5 }, dir: viewDirection(0, -Math.PI / 2), want: [3, 2, 3], prev: [3, 3, 3] },
  ];
  for (const { name, eye, dir, want, prev } of cases) {
    test(name, () => {
      const hit = pickBlock(eye, dir, store.idAt);
      assert.deepEqual(hit && [hit.x, hit.y, hit.z], want);
      if (prev) assert.deepEqual([hit.prev.x, hit.prev.y, hit.prev.z], prev);
    });
  }

  test('interPlayer: overlapping counts, touching does not', () => {
    const player = { pos: { x: 0.5, y: 10, z: 0.5 }, size: { x: 0.6, y: 1.8, z: 0.6 } };
    const cells = [[[0, 10, 0], true], [[0, 11, 0], true], [[0, 12, 0], false], [[0, 9, 0], false], [[1, 10, 0], false], [[0, 10, -1], false]];
    for (const [cell, want] of cells) assert.equal(interPlayer(player, ...cell), want, cell.join());
    player.pos.x = 0.71;
    assert.equal(interPlayer(player, 1, 10, 0), true);
  });
});

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { dropDrag, startDrag } from './drag-drop.js';
import { createItems } from './items.js';

const stone = (count) => ({ id: 3, count });
const pick = (durability, count = 1) => ({ id: 12, count, durability });

// Drags from inventory slot 0 to `to` ([place, index]) with the given slots.
function dragAndDrop({ inv0, target, to = ['hotbar', 0] }) {
  const items = createItems();
  items.inventory[0] = inv0;
  items.places[to[0]][to[1]] ??= target ?? null;
  assert.equal(startDrag(items, 'inv', 0), true);
  dropDrag(items, ...to);
  assert.equal(items.drag, null);
  return items;
}

describe('dropping a dragged stack', () => {
  const cases = [
    { name: 'onto an empty cell', inv0: stone(5), target: null, source: null, landed: stone(5) },
    { name: 'onto the same id merges up to 64, the rest back', inv0: stone(40), target: stone(30), source: stone(6), landed: stone(64) },
    { name: 'onto another id swaps', inv0: stone(5), target: { id: 4, count: 2 }, source: { id: 4, count: 2 }, landed: stone(5) },
    { name: 'a pickaxe keeps its durability', inv0: pick(37), target: null, source: null, landed: pick(37) },
    { name: 'a displaced pickaxe keeps its durability', inv0: stone(1), target: pick(12), source: pick(12), landed: stone(1) },
    { name: 'merged tools keep the target durability', inv0: pick(37, 2), target: pick(90, 63), source: pick(37, 1), landed: pick(90, 64) },
    { name: 'onto the crafting grid', inv0: stone(3), target: null, to: ['crafting', 8], source: null, landed: stone(3) },
  ];
  for (const { name, inv0, target, to = ['hotbar', 0], source, landed } of cases) {
    test(name, () => {
      const items = dragAndDrop({ inv0, target, to });
      assert.deepEqual(items.inventory[0], source);
      assert.deepEqual(items.places[to[0]][to[1]], landed);
    });
  }

  test('a stack dropped on its own cell stays as it was', () => {
    const items = createItems();
    items.inventory[0] = pick(37, 3);
    startDrag(items, 'inv', 0);
    dropDrag(items, 'inv', 0);
    assert.deepEqual(items.inventory[0], pick(37, 3));
  });

  test('only what is still in the source moves', () => {
    const items = createItems();
    items.inventory[0] = stone(10);
    startDrag(items, 'inv', 0);
    items.inventory[0].count = 4; // placed from meanwhile
    dropDrag(items, 'hotbar', 0);
    assert.deepEqual([items.inventory[0], items.hotbar[0]], [null, stone(4)]);

    items.inventory[0] = stone(10);
    startDrag(items, 'inv', 0);
    items.inventory[0] = null; // used up meanwhile
    dropDrag(items, 'hotbar', 1);
    assert.equal(items.hotbar[1], null);
  });

  test('items that reached the source during the drag stay, and block a swap', () => {
    const items = createItems();
    items.inventory[0] = stone(10);
    startDrag(items, 'inv', 0);
    items.inventory[0].count = 15; // a pickup topped it up
    items.hotbar[0] = { id: 4, count: 2 };
    dropDrag(items, 'hotbar', 0);
    assert.deepEqual([items.inventory[0], items.hotbar[0]], [stone(15), { id: 4, count: 2 }]);
    startDrag(items, 'inv', 0);
    items.inventory[0] = { id: 10, count: 1 }; // another id took the slot
    dropDrag(items, 'hotbar', 1);
    assert.deepEqual([items.inventory[0], items.hotbar[1]], [{ id: 10, count: 1 }, null]);
  });

  test('a press on an empty cell starts nothing; a press on another filled cell replaces the drag', () => {
    const items = createItems();
    items.inventory[1] = stone(2);
    items.hotbar[4] = { id: 4, count: 7 };
    assert.equal(startDrag(items, 'inv', 0), false);
    assert.equal(items.drag, null);
    startDrag(items, 'inv', 1);
    startDrag(items, 'hotbar', 4);
    assert.deepEqual(items.drag, { place: 'hotbar', index: 4, id: 4, count: 7 });
    assert.equal(dropDrag(items, 'inv', 0), true);
    assert.deepEqual([items.inventory[0], items.inventory[1], items.hotbar[4]], [{ id: 4, count: 7 }, stone(2), null]);
    assert.equal(dropDrag(items, 'inv', 2), false, 'no drag pending');
  });
});

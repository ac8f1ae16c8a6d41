import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { addInv, createItems, curHB, resetItems, selectByKey, startHotbar, stepSelection, takeInv } from './items.js';

// A backpack laid out as [slot, id, count] triples.
function backpack(...stacks) {
  const items = createItems();
  for (const [slot, id, count] of stacks) items.inventory[slot] = { id, count };
  return items;
}
const layout = (slots) => slots.flatMap((s, i) => (s ? [[i, s.id, s.count]] : []));

describe('addInv and takeInv', () => {
  const cases = [
    { name: '70 stone into an empty backpack', start: [], add: [3, 70], want: [[0, 3, 64], [1, 3, 6]] },
    { name: 'tops up slot 4 before the earlier empty slot', start: [[4, 3, 60]], add: [3, 10], want: [[0, 3, 6], [4, 3, 64]] },
    {
      name: 'a backpack full of other ids takes nothing',
      start: [0, 1, 2, 3, 4, 5, 6, 7, 8].map((i) => [i, 2, 1]),
      add: [3, 5],
      want: [0, 1, 2, 3, 4, 5, 6, 7, 8].map((i) => [i, 2, 1]),
    },
  ];
  for (const { name, start, add, want } of cases) {
    test(name, () => {
      const items = backpack(...start);
      items.hotbar[0] = { id: 3, count: 1 };
      addInv(items, ...add);
      assert.deepEqual(layout(items.inventory), want);
      assert.deepEqual(items.hotbar[0], { id: 3, count: 1 }, 'the hotbar is never used');
    });
  }

  test('tools get a durability of 100, other stacks none', () => {
    const items = backpack();
    addInv(items, 12, 1);
    addInv(items, 4, 1);
    assert.deepEqual(items.inventory.slice(0, 2), [{ id: 12, count: 1, durability: 100 }, { id: 4, count: 1 }]);
  });

  test('taking 5 planks from 3 + 4 empties the first slot and reports true', () => {
    const items = backpack([2, 4, 3], [6, 4, 4]);
    assert.equal(takeInv(items, 4, 5), true);
    assert.deepEqual(layout(items.inventory), [[6, 4, 2]]);
  });

  test('taking 10 from 3 takes the 3 and reports false', () => {
    const items = backpack([2, 4, 3]);
    assert.equal(takeInv(items, 4, 10), false);
    assert.deepEqual(layout(items.inventory), []);
  });
});

describe('world start', () => {
  test('creative fills the backpack with 64 of the first nine palette ids; survival starts empty', () => {
    const items = backpack([0, 12, 1]);
    items.hotbar[3] = { id: 4, count: 2 };
    items.craftingGrid[8] = { id: 10, count: 1 };
    resetItems(items, 'creative');
    assert.deepEqual(layout(items.inventory), [1, 2, 3, 4, 5, 6, 7, 8, 9].map((id, i) => [i, id, 64]));
    assert.deepEqual([...items.hotbar, ...items.craftingGrid], new Array(18).fill(null));
    resetItems(items, 'survival');
    assert.deepEqual([...items.inventory, ...items.hotbar, ...items.craftingGrid], new Array(27).fill(null));
  });

  test('a survival world brings a selection from the longer creative palette into range', () => {
    const items = createItems();
    for (let i = 0; i < 11; i++) stepSelection(items, 'creative', 1);
    assert.equal(items.sel, 13);
    startHotbar(items, 'survival');
    assert.equal(items.sel, 8);
    assert.deepEqual(curHB(items, 'survival'), new Array(9).fill(3), 'empty slots show as stone');
  });
});

describe('hotbar selection', () => {
  const digits = [
    { code: 'Digit9', key: '9', mode: 'creative', sel: 8 },
    { code: 'Digit1', key: '1', mode: 'survival', sel: 0 },
    { code: 'Digit1', key: '!', mode: 'creative', sel: 2 }, // Shift held
    { code: 'Digit0', key: '0', mode: 'creative', sel: 2 },
    { code: 'Numpad5', key: '5', mode: 'creative', sel: 2 }, // not the main row
    { code: 'Digit2', key: 'é', mode: 'creative', sel: 2 }, // a layout without digits there
    { code: 'Digit1', key: '4', mode: 'creative', sel: 3 }, // the character decides, not the key
  ];
  for (const { code, key, mode, sel } of digits) {
    test(`${code} giving "${key}" in ${mode} selects entry ${sel}`, () => {
      const items = createItems();
      selectByKey(items, mode, code, key);
      assert.equal(items.sel, sel);
    });
  }

  test('the wheel wraps both ways and a zero delta steps back', () => {
    const items = createItems();
    items.sel = 13;
    stepSelection(items, 'creative', 100);
    assert.equal(items.sel, 0);
    stepSelection(items, 'creative', 0);
    assert.equal(items.sel, 13);
    items.sel = 0;
    stepSelection(items, 'survival', -3);
    assert.equal(items.sel, 8);
  });
});

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { craft, layOutRecipe, matchRecipe, RECIPES } from './crafting.js';
import { createItems } from './items.js';

const [PLANKS, LOG, SWORD, PICKAXE, STICK, TABLE] = [4, 10, 11, 12, 13, 14];
const recipe = (name) => Object.values(RECIPES).flat().find((r) => r.name === name);

// A grid from 9 ids (0 empty), each stack of `count`.
function gridOf(ids, count = 1) {
  const items = createItems();
  ids.forEach((id, i) => {
    items.craftingGrid[i] = id ? { id, count } : null;
  });
  return items;
}
const matched = (items, mode) => matchRecipe(items.craftingGrid, mode)?.name ?? null;

describe('matching the grid', () => {
  const _ = 0;
  const cases = [
    // grid, 2x2 view result, 3x3 view result
    { grid: [_, _, _, _, LOG, _, _, _, _], two: 'Planks', three: 'Planks' },
    { grid: [LOG, _, _, _, _, _, _, _, _], two: null, three: null },
    { grid: [PLANKS, PLANKS, _, PLANKS, PLANKS, _, _, _, _], two: 'Crafting Table', three: 'Crafting Table' },
    { grid: [_, PLANKS, PLANKS, _, PLANKS, PLANKS, _, _, _], two: null, three: null },
    { grid: [_, _, _, _, PLANKS, _, _, PLANKS, _], two: null, three: 'Stick' },
    { grid: [_, PLANKS, _, _, PLANKS, _, _, STICK, _], two: null, three: 'Wooden Sword' },
    { grid: [PLANKS, PLANKS, PLANKS, _, STICK, _, _, STICK, _], two: null, three: 'Wooden Pickaxe' },
    // an extra item anywhere, also in a cell the 2x2 view hides
    { grid: [_, _, _, _, LOG, _, _, _, STICK], two: null, three: null },
    { grid: [PLANKS, PLANKS, _, PLANKS, PLANKS, PLANKS, _, _, _], two: null, three: null },
  ];
  for (const { grid, two, three } of cases) {
    test(`${JSON.stringify(grid)} gives ${two} in 2x2 and ${three} in 3x3`, () => {
      const items = gridOf(grid, 10);
      assert.equal(matched(items, '2x2'), two);
      assert.equal(matched(items, '3x3'), three);
    });
  }
});

describe('crafting', () => {
  test('four cells of 10 planks give ten tables in ten presses, then nothing', () => {
    const items = gridOf([PLANKS, PLANKS, 0, PLANKS, PLANKS, 0, 0, 0, 0], 10);
    for (let i = 0; i < 10; i++) assert.equal(craft(items), true);
    assert.equal(craft(items), false);
    assert.deepEqual(items.craftingGrid, new Array(9).fill(null));
    assert.deepEqual(items.inventory[0], { id: TABLE, count: 10 });
  });

  test('a stick recipe laid out in the 2x2 view crafts once the 3x3 view shows it', () => {
    const items = gridOf([0, 0, 0, 0, PLANKS, 0, 0, PLANKS, 0]);
    assert.equal(craft(items), true, 'Craft matches in either view');
    assert.deepEqual(items.inventory[0], { id: STICK, count: 4 });
  });

  test('a second pickaxe joins the first stack, one durability for both', () => {
    const items = gridOf([PLANKS, PLANKS, PLANKS, 0, STICK, 0, 0, STICK, 0], 2);
    items.inventory[3] = { id: PICKAXE, count: 1, durability: 60 };
    craft(items);
    assert.deepEqual(items.inventory[3], { id: PICKAXE, count: 2, durability: 60 });
    assert.equal(items.inventory[0], null);
  });
});

describe('the recipe book', () => {
  test('Stick with 2 planks lays one plank in the seen cell 4 and one in the unseen cell 7', () => {
    const items = createItems();
    items.inventory[5] = { id: PLANKS, count: 2 };
    layOutRecipe(items, recipe('Stick'));
    assert.deepEqual(items.craftingGrid.map((s) => s?.id ?? 0), [0, 0, 0, 0, PLANKS, 0, 0, PLANKS, 0]);
    assert.equal(items.inventory[5], null);
    assert.equal(matched(items, '2x2'), null);
  });

  test('Wooden Pickaxe with 2 planks and 2 sticks fills what it can', () => {
    const items = createItems();
    items.inventory[0] = { id: PLANKS, count: 2 };
    items.inventory[1] = { id: STICK, count: 2 };
    items.hotbar[0] = { id: PLANKS, count: 64 };
    layOutRecipe(items, recipe('Wooden Pickaxe'));
    assert.deepEqual(items.craftingGrid.map((s) => s?.id ?? 0), [PLANKS, PLANKS, 0, 0, STICK, 0, 0, STICK, 0]);
    assert.deepEqual(items.hotbar[0], { id: PLANKS, count: 64 }, 'never from the hotbar');
    assert.equal(matched(items, '3x3'), null);
  });

  test('the grid goes back to the backpack first, a worn tool with its durability', () => {
    const items = gridOf([LOG, 0, 0, 0, 0, 0, 0, 0, 0], 3);
    items.craftingGrid[8] = { id: SWORD, count: 1, durability: 7 };
    layOutRecipe(items, recipe('Planks'));
    assert.deepEqual(items.craftingGrid.map((s) => s?.count ?? 0), [0, 0, 0, 0, 1, 0, 0, 0, 0]);
    assert.deepEqual(items.inventory.slice(0, 2), [{ id: LOG, count: 2 }, { id: SWORD, count: 1, durability: 7 }]);
  });
});

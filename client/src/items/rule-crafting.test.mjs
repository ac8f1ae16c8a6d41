import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createItems } from './items.js';
import { craftByRule, updCraftRes } from './rule-crafting.js';

const [STONE, PLANKS, GLASS, SAND, BRICK, LOG] = [3, 4, 5, 6, 7, 10];

// Four cells from [id, count] pairs, null for an empty cell.
const cells = (...pairs) => pairs.map((p) => (p ? { id: p[0], count: p[1] } : null));

describe('what the four cells offer', () => {
  // [case, cells, offer or null]
  const cases = [
    ['a log among stone', cells([STONE, 5], [STONE, 5], [LOG, 1], [STONE, 5]), { id: PLANKS, count: 4, recipe: 'log1' }],
    ['a log alone, in the last cell', cells(null, null, null, [LOG, 3]), { id: PLANKS, count: 4, recipe: 'log1' }],
    ['planks over planks on the left', cells([PLANKS, 5], null, [PLANKS, 1], null), { id: PLANKS, count: 4, recipe: 'planks2' }],
    ['planks over planks on the right', cells(null, [PLANKS, 1], null, [PLANKS, 1]), { id: PLANKS, count: 4, recipe: 'planks2' }],
    ['planks side by side', cells([PLANKS, 1], [PLANKS, 1], null, null), null],
    ['planks over planks beside stone', cells([PLANKS, 1], [STONE, 1], [PLANKS, 1], null), null],
    ['four planks', cells([PLANKS, 1], [PLANKS, 1], [PLANKS, 1], [PLANKS, 1]), null],
    ['four stone', cells([STONE, 64], [STONE, 1], [STONE, 1], [STONE, 1]), { id: BRICK, count: 1, recipe: 'stone2brick' }],
    ['four brick', cells([BRICK, 1], [BRICK, 1], [BRICK, 1], [BRICK, 1]), { id: STONE, count: 4, recipe: 'brick2stone' }],
    ['four sand', cells([SAND, 1], [SAND, 2], [SAND, 1], [SAND, 1]), { id: GLASS, count: 1, recipe: 'sand2glass' }],
    ['four glass', cells([GLASS, 1], [GLASS, 1], [GLASS, 1], [GLASS, 9]), { id: SAND, count: 4, recipe: 'glass2sand' }],
    ['three stone', cells([STONE, 1], [STONE, 1], [STONE, 1], null), null],
    ['stone and brick', cells([STONE, 1], [STONE, 1], [BRICK, 1], [STONE, 1]), null],
    ['nothing', cells(null, null, null, null), null],
  ];
  for (const [name, grid, offer] of cases) {
    test(name, () => assert.deepEqual(updCraftRes(grid), offer));
  }
});

describe('Craft', () => {
  function craftOnce(grid) {
    const items = createItems({ settings: { craftCells: 4, craftPlace: 'craft' } });
    grid.forEach((stack, i) => {
      items.craftingGrid[i] = stack;
    });
    assert.equal(craftByRule(items, updCraftRes(items.craftingGrid)), true);
    const left = items.craftingGrid.map((stack) => (stack ? [stack.id, stack.count] : null));
    const backpack = items.inventory.filter(Boolean).map((stack) => [stack.id, stack.count]);
    return { left, backpack, after: updCraftRes(items.craftingGrid) };
  }

  test('a log among stone: only the log is used', () => {
    const { left, backpack } = craftOnce(cells([STONE, 5], [LOG, 1], [STONE, 5], [STONE, 5]));
    assert.deepEqual(left, [[STONE, 5], null, [STONE, 5], [STONE, 5]]);
    assert.deepEqual(backpack, [[PLANKS, 4]]);
  });

  test('two planks come from the first planks cell while it holds enough, and the rule still holds', () => {
    const { left, backpack, after } = craftOnce(cells([PLANKS, 5], null, [PLANKS, 1], null));
    assert.deepEqual(left, [[PLANKS, 3], null, [PLANKS, 1], null]);
    assert.deepEqual(backpack, [[PLANKS, 4]]);
    assert.equal(after.recipe, 'planks2');
  });

  test('the conversions use one of each of four single items', () => {
    // [ingredient, product and count]
    const cases = [[STONE, [BRICK, 1]], [BRICK, [STONE, 4]], [SAND, [GLASS, 1]], [GLASS, [SAND, 4]]];
    for (const [id, product] of cases) {
      const { left, backpack } = craftOnce(cells([id, 1], [id, 1], [id, 1], [id, 1]));
      assert.deepEqual(left, [null, null, null, null], `from ${id}`);
      assert.deepEqual(backpack, [product], `from ${id}`);
    }
  });
});

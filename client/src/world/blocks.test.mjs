import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { BLOCKS, COLORS, FALLING, hardness, PICKABLE, SOLID } from './blocks.js';

// id: [name, colour, solid, survival break steps (null: never reached)]
const REGISTRY_ROWS = [
  ['air', 0x0, false, null],
  ['grass', 0xc7f8c4, true, 7],
  ['dirt', 0x9b6b4b, true, 9],
  ['stone', 0x8e8f91, true, 200],
  ['planks', 0xb68c57, true, 12],
  ['glass', 0xbfe1ff, false, 5],
  ['sand', 0xeadf9f, true, 7],
  ['brick', 0xa05045, true, 24],
  ['leaves', 0x6fbf6f, false, 5],
  ['water', 0x8fd4ff, false, null],
  ['log', 0x8d6b3a, true, 12],
  ['wooden_sword', 0xb68c57, false, 11],
  ['wooden_pickaxe', 0xb68c57, false, 11],
  ['stick', 0x8d6b3a, false, 11],
  ['crafting_table', 0x7a5c3d, true, 11],
];

// The break timer adds 0.05 every 50 ms, summed in double precision from 0,
// until the sum reaches the break time.
function breakSteps(seconds) {
  let held = 0;
  let steps = 0;
  while (held < seconds) {
    held += 0.05;
    steps++;
  }
  return steps;
}

describe('block registry', () => {
  test('records, sets and lists match the table', () => {
    assert.deepEqual(
      BLOCKS.map(({ id, name, solid, color }) => [id, name, solid, color]),
      REGISTRY_ROWS.map(([name, color, solid], id) => [id, name, solid, color]),
    );
    assert.deepEqual(Object.keys(BLOCKS[0]), ['id', 'name', 'solid', 'color']);
    assert.deepEqual(PICKABLE, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]);
    assert.deepEqual(
      Object.keys(COLORS),
      ['grass', 'dirt', 'stone', 'planks', 'glass', 'sand', 'brick', 'leaves', 'water', 'log', 'crafting_table'],
    );
  });

  test('SOLID and FALLING answer false, never undefined, for ids without a record', () => {
    for (let id = 0; id < 256; id++) {
      assert.equal(SOLID[id], REGISTRY_ROWS[id]?.[2] ?? false, `SOLID[${id}]`);
      assert.equal(FALLING[id], id === 6, `FALLING[${id}]`);
    }
    for (const id of [-1, 256, undefined, 1.5]) assert.deepEqual([SOLID[id], FALLING[id]], [false, false], `id ${id}`);
  });

  test('hardness gives each id its break time, 0.5 for ids without one', () => {
    const table = { 1: 0.35, 2: 0.4, 3: 10.0, 4: 0.55, 5: 0.25, 6: 0.35, 7: 1.2, 8: 0.25, 9: 999, 10: 0.6 };
    for (const id of [0, 11, 12, 13, 14, 15, 200, -1]) assert.equal(hardness(id), 0.5, `id ${id}`);
    for (const [id, seconds] of Object.entries(table)) assert.equal(hardness(Number(id)), seconds, `id ${id}`);
  });

  test('survival break steps by repeated 0.05 steps, creative 0.05 in one', () => {
    REGISTRY_ROWS.forEach(([name, , , steps], id) => {
      if (steps !== null) assert.equal(breakSteps(hardness(id)), steps, name);
    });
    assert.equal(breakSteps(0.05), 1);
  });
});

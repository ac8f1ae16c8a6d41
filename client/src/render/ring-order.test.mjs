import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { packKey, unpackKey } from '../world/chunks.js';
import { createRingOrder } from './ring-order.js';

// Columns of a 9 x 9 square around (0, 0), a layer above one of them, and
// one far out with a text key.
const KEYS = [];
for (let cx = -4; cx <= 4; cx++) for (let cz = -4; cz <= 4; cz++) KEYS.push(packKey(cx, 0, cz));
KEYS.push(packKey(3, 1, -2), packKey(9000, 0, 0));

// Distance in chunks from the middle of the centre chunk to the column.
const gap = (k, [x, z]) => {
  const [cx, , cz] = unpackKey(k);
  return Math.hypot(Math.max(Math.abs(cx - x) - 0.5, 0), Math.max(Math.abs(cz - z) - 0.5, 0));
};

function drain(order, take) {
  const out = [];
  for (let k = take(); k !== undefined; k = take()) out.push(k);
  return out;
}

describe('createRingOrder', () => {
  test('gives every key once, nearest to the centre chunk first, after the centre moves and keys are dropped', () => {
    // [case, centres in turn, keys dropped]
    const cases = [
      ['one centre', [[0, 0]], []],
      ['moved after adding', [[0, 0], [3, -2]], []],
      ['moved twice, keys dropped', [[0, 0], [-6, 1], [2, 2]], [packKey(2, 0, 2), packKey(1, 0, 2)]],
    ];
    for (const [name, centres, dropped] of cases) {
      const order = createRingOrder();
      order.recentre(...centres[0]);
      for (const k of KEYS) order.add(k);
      for (const centre of centres.slice(1)) order.recentre(...centre);
      for (const k of dropped) order.delete(k);
      const centre = centres.at(-1);
      const taken = drain(order, order.takeNearest);
      const left = KEYS.filter((k) => !dropped.includes(k));
      assert.deepEqual([...taken].sort(), [...left].sort(), name);
      const gaps = taken.map((k) => gap(k, centre));
      assert.ok(gaps.every((d, i) => i === 0 || d >= gaps[i - 1]), `${name}: ${gaps.join(' ')}`);
      assert.equal(order.size, 0, name);
    }
  });

  test('farthest first, and a key added again after it was taken comes once more', () => {
    const order = createRingOrder();
    order.recentre(0, 0);
    for (const k of KEYS) order.add(k);
    assert.equal(order.takeFarthest(), packKey(9000, 0, 0));
    const near = order.takeNearest();
    assert.equal(near, packKey(0, 0, 0));
    order.add(near);
    order.add(near);
    assert.equal(order.takeNearest(), near);
    assert.notEqual(order.takeNearest(), near);
    assert.equal(order.size, KEYS.length - 3);
  });
});

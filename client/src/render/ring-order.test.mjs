import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { packKey, unpackKey } from '../world/chunks.js';
import { createRingOrder } from './ring-order.js';

// Columns of a 9 x 9 square around (0, 0), a layer above one of them, and
// one far out with a text key.
const KEYS = [];
for (let cx = -4; cx <= 4; cx++) for (let cz = -4; cz <= 4; cz++) KEYS.push(packKey(cx, 0, cz));
KEYS.push(packKey(3, 1, -2), packKey(9000, 0, 0));

// The ring of the key's column around the centre column.
const ring = (k, [x, z]) => {
  const [cx, , cz] = unpackKey(k);
  return Math.max(Math.abs(cx - x), Math.abs(cz - z));
};

// Takes keys until none is left; an order that never runs dry fails
// after one more than it holds.
function drain(order, take) {
  const out = [];
  for (let k = take(); k !== undefined; k = take()) {
    out.push(k);
    assert.ok(out.length <= KEYS.length + 1, 'more keys taken than were held');
  }
  return out;
}

describe('createRingOrder', { timeout: 60_000 }, () => {
  test('gives every key once, nearest ring around the centre chunk first, after the centre moves and keys are dropped', () => {
    // [case, centres in turn, keys dropped]
    const cases = [
      ['one centre', [[0, 0]], []],
      ['moved after adding', [[0, 0], [3, -2]], []],
      ['moved twice, keys dropped', [[0, 0], [-6, 1], [2, 2]], [packKey(2, 0, 2), packKey(1, 0, 2)]],
    ];
    for (const [name, centres, dropped] of cases) {
      // Half the keys added before the centre is known.
      const order = createRingOrder();
      for (const k of KEYS.slice(0, 40)) order.add(k);
      order.recentre(...centres[0]);
      for (const k of KEYS.slice(40)) order.add(k);
      for (const centre of centres.slice(1)) order.recentre(...centre);
      for (const k of dropped) order.delete(k);
      const centre = centres.at(-1);
      const taken = drain(order, order.takeNearest);
      const left = KEYS.filter((k) => !dropped.includes(k));
      assert.deepEqual([...taken].sort(), [...left].sort(), name);
      const rings = taken.map((k) => ring(k, centre));
      assert.ok(rings.every((r, i) => i === 0 || r >= rings[i - 1]), `${name}: ${rings.join(' ')}`);
      assert.equal(order.size, 0, name);
    }
  });

  test('without a centre keys come in the order added; farthest first; a key added again after it was taken comes once more', () => {
    const unplaced = createRingOrder();
    for (const k of KEYS) unplaced.add(k);
    assert.deepEqual(drain(unplaced, unplaced.takeNearest), KEYS);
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

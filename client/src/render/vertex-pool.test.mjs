import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { capacityOf, createVertexPool, POOL } from './vertex-pool.js';

// A pool holding buffers of the given capacities, in that order.
function poolKeeping(capacities, settings = POOL) {
  const pool = createVertexPool(settings);
  for (const capacity of capacities) pool.giveBack(new ArrayBuffer(capacity * 12));
  return pool;
}

const capacitiesLeft = (pool) => pool.buffers.map(capacityOf).sort((a, b) => a - b);

describe('createVertexPool', () => {
  test('take hands over the smallest kept buffer that fits without wasting more than the slack', () => {
    // With a slack of 2: [case, capacities kept, floats asked, capacity taken or null]
    const cases = [
      ['too small', [100], 101, null],
      ['an exact fit', [100], 100, 100],
      ['exactly at the slack', [100], 50, 100],
      ['below the slack', [100], 49, null],
      ['the smallest that fits, not the first', [200, 120, 100, 150], 90, 100],
      ['past one too small and one too large', [80, 300, 110], 90, 110],
      ['nothing kept', [], 10, null],
    ];
    for (const [name, kept, floats, taken] of cases) {
      const pool = poolKeeping(kept, { ...POOL, slack: 2 });
      const buffer = pool.take(floats);
      assert.equal(buffer && capacityOf(buffer), taken, name);
      const left = [...kept];
      if (taken !== null) left.splice(left.indexOf(taken), 1);
      assert.deepEqual(capacitiesLeft(pool), left.sort((a, b) => a - b), `${name}: what stays kept`);
    }
  });

  test('quiet frames make buffers for the typical build up to the ready count, and no more', () => {
    // [case, capacities kept before, builds noted, buffers kept after ten quiet frames]
    const cases = [
      ['an empty pool', [], [1000], POOL.ready],
      ['one short of ready', new Array(POOL.ready - 1).fill(500), [1000], POOL.ready],
      ['more than ready, given back', new Array(POOL.ready + 4).fill(500), [1000], POOL.ready + 4],
      ['no build yet, so no typical size', [], [], 0],
    ];
    for (const [name, kept, builds, count] of cases) {
      const pool = poolKeeping(kept);
      for (const floats of builds) pool.noteBuild(floats);
      for (let frame = 0; frame < 10; frame++) pool.topUp(POOL.perQuietFrame);
      assert.equal(pool.buffers.length, count, name);
      const made = pool.buffers.slice(kept.length).map(capacityOf);
      assert.deepEqual(made, new Array(count - Math.min(count, kept.length)).fill(1000 * POOL.room), `${name}: sizes made`);
    }
  });

  test('buffers given back past the most kept are dropped', () => {
    const pool = poolKeeping(new Array(POOL.most + 5).fill(100));
    assert.equal(pool.buffers.length, POOL.most);
  });
});

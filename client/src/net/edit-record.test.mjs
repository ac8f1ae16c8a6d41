import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createEditRecord, GROUP_BYTES } from './edit-record.js';

const readAll = (reader) => {
  const cells = new Map();
  const into = {};
  while (reader.next(into)) cells.set(`${into.x},${into.y},${into.z}`, into.id);
  return cells;
};

test('the record keeps the last block of every cell, sparse and dense groups alike, far out too', () => {
  const record = createEditRecord();
  const expected = new Map();
  let seed = 7;
  const random = (n) => (seed = (seed * 16807) % 2147483647) % n;
  const put = (x, y, z, id) => {
    record.set(x, y, z, id);
    expected.set(`${x},${y},${z}`, id);
  };
  // A crowded column past the sparse form, thin ones, heights -1 and 32, far coordinates.
  for (let i = 0; i < 20_000; i++) put(random(16), random(34) - 1, random(16), random(15));
  for (let i = 0; i < 2_000; i++) put(random(300) - 150, random(34) - 1, random(300) - 150, random(15));
  put(2 ** 40, 32, -(2 ** 40) - 5, 9);
  assert.deepEqual(readAll(record.reader()), expected);
  assert.equal(record.cells, expected.size);
  for (const [cell, id] of expected) assert.equal(record.get(...cell.split(',').map(Number)), id);
  assert.equal(record.get(1, 2, 3000), -1);
});

test('past its bound the record keeps no new cell, and still takes the newest block of those it has', () => {
  const record = createEditRecord({ mostBytes: 3 * GROUP_BYTES });
  let x = 0;
  while (x < 16 * 100 && record.set(x, 5, 0, 3)) x += 16;
  assert.ok(x >= 32 && record.bytes <= 3 * GROUP_BYTES, `${x / 16} groups in ${record.bytes} bytes`);
  assert.equal(record.refused, 1);
  assert.equal(record.set(0, 5, 0, 7), true);
  assert.equal(record.get(0, 5, 0), 7);
  assert.equal(record.get(x, 5, 0), -1);
});

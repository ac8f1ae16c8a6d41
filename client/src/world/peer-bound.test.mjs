import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { PEER_BOUND } from './peer-bound.js';

const run = promisify(execFile);

// Each kind of thing received edits add, counted against the heap it holds
// (peer-bound-heap.mjs, in a process of its own that may collect garbage):
// a constant far from what its structure costs lets a flood past the bound
// or stops honest building early. The figures move by a tenth or so from
// run to run; 1.5 times either way leaves room for that.
test('what the peers\' bound counts for each kind is within 1.5 times the heap it holds', { timeout: 300_000 }, async () => {
  const script = new URL('./peer-bound-heap.mjs', import.meta.url).pathname;
  const { stdout } = await run(process.execPath, ['--expose-gc', '--no-flush-bytecode', script], { maxBuffer: 1 << 20 });
  const kinds = stdout.trim().split('\n').map((line) => JSON.parse(line));
  for (const { kind, constant, counted, measured } of kinds) {
    const ratio = counted / measured;
    assert.ok(ratio > 1 / 1.5 && ratio < 1.5, `${kind} (${constant}): ${counted.toFixed(1)} bytes counted, ${measured.toFixed(1)} held`);
  }
  const counts = new Set(kinds.flatMap(({ constant }) => constant.split(' + ')));
  assert.deepEqual(Object.keys(PEER_BOUND).filter((name) => !counts.has(name)), ['mostBytes'], 'every constant measured');
});

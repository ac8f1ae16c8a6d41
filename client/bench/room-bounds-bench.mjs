// What the room's bounds count against the heap the counted things really
// hold, in Node: every kind a host or a joiner keeps for others (the log's
// and the admission queues' entries, kinds this page does not know held as
// text, the record of edited cells in its forms, presence waiting for a
// joiner, edits waiting for the connection to open). Prints a table;
// asserts nothing.
//
//   node --expose-gc client/bench/room-bounds-bench.mjs
import { createEditRecord } from '../src/net/edit-record.js';
import { createEntryQueue } from '../src/net/entry-queue.js';
import { createJoinerStream } from '../src/net/joiner-stream.js';
import { createPresenceLane, LANE_ENTRY_BYTES } from '../src/net/presence-lane.js';

if (!global.gc) throw new Error('run with node --expose-gc');

async function heapNow() {
  for (let i = 0; i < 3; i++) {
    global.gc();
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const m = process.memoryUsage();
  return m.heapUsed + m.arrayBuffers;
}

// make() builds `count` things and returns { held, counted }: what to keep
// alive and the bytes the bound counts for them.
async function measure(name, count, make) {
  const before = await heapNow();
  const { held, counted } = make(count);
  const after = await heapNow();
  const heap = (after - before) / count;
  const each = counted / count;
  rows.push([name, each.toFixed(1), heap.toFixed(1), (heap / each).toFixed(2)]);
  return held;
}

const rows = [];
const keep = [];
const edit = (i) => ({ t: 'edit', x: i * 7, y: i % 30, z: -i, id: 3 });
const text = (i, length) => JSON.stringify({ t: 'zz', i, pad: 'x'.repeat(length) });

keep.push(await measure('log entry: an edit', 1_000_000, (count) => {
  const q = createEntryQueue();
  for (let i = 0; i < count; i++) q.push('sender', edit(i), i);
  return { held: q, counted: q.bytes() };
}));
for (const length of [100, 4000]) {
  keep.push(await measure(`log entry: unknown kind, ${length} characters`, 20_000, (count) => {
    const q = createEntryQueue();
    for (let i = 0; i < count; i++) q.push('sender', text(i, length));
    return { held: q, counted: q.bytes() };
  }));
}
keep.push(await measure('log entry: unknown kind, many small members (text)', 20_000, (count) => {
  const q = createEntryQueue();
  const shape = JSON.stringify({ t: 'zz', a: Array.from({ length: 500 }, () => ({})) });
  for (let i = 0; i < count; i++) q.push('sender', `${shape.slice(0, -1)},"i":${i}}`);
  return { held: q, counted: q.bytes() };
}));
// Columns near the middle of the world have number keys, far ones text keys.
const near = (g) => [16 * ((g % 4000) - 2000), 16 * Math.floor(g / 4000)];
const far = (g) => [16 * (g + 10_000), -16 * 10_000];
for (const [label, perGroup, groups, at] of [['1 cell', 1, 100_000, near], ['1 cell, far out', 1, 100_000, far],
  ['100 cells', 100, 4000, near], ['2,000 cells', 2000, 400, near], ['5,000 cells (dense)', 5000, 400, near]]) {
  keep.push(await measure(`record: a group of ${label}, per group`, groups, (count) => {
    const record = createEditRecord({ mostBytes: Infinity });
    for (let g = 0; g < count; g++) {
      const [x0, z0] = at(g);
      for (let c = 0; c < perGroup; c++) record.set(x0 + (c % 16), (Math.floor(c / 256) % 34) - 1, z0 + (Math.floor(c / 16) % 16), 1 + (c % 14));
    }
    return { held: record, counted: record.bytes };
  }));
}
keep.push(await measure('presence lane: a position with a 64-character name', 50_000, (count) => {
  const lanes = [];
  let counted = 0;
  for (let l = 0; l < count / 1000; l++) {
    const lane = createPresenceLane(Infinity);
    for (let i = 0; i < 1000; i++) {
      const from = `${'p'.repeat(28)}-${l}-${i}`.padEnd(36, 'q');
      lane.put(from, { t: 'pos', x: i + 0.5, y: 20.25, z: -i - 0.5, name: 'n'.repeat(64), from });
    }
    counted += lane.bytes();
    lanes.push(lane);
  }
  return { held: lanes, counted };
}));
keep.push(await measure('edits waiting for the connection to open (not counted: at most 7,200)', 7200, (count) => {
  const streams = createJoinerStream({ applyEdit() {}, timers: { set() {}, clear() {} }, send() {} });
  for (let i = 0; i < count; i++) streams.outgoing(edit(i));
  return { held: streams, counted: count * 1 };
}));

const widths = [62, 10, 10, 8];
const line = (cells) => cells.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join(' ');
console.log(line(['kind', 'counted', 'heap', 'ratio']));
for (const row of rows) console.log(line(row));
console.log(`(presence lane entries are counted as LANE_ENTRY_BYTES = ${LANE_ENTRY_BYTES}; the last row's "counted" is 1 byte an edit, so its heap is the cost of each)`);
globalThis.kept = keep;

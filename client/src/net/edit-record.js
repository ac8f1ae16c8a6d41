// The last block of every cell edited in this page's world (its player's
// edits and those the room brought), kept so that a host can send it to a
// friend who joins late. It costs a few bytes a cell and counts what it holds.
//
// Cells are grouped by column of chunks: 16 x 16 columns, heights -1 to 32
// (where edits may be). A group keeps its cells sorted in one Uint32Array
// (cell index << 8 | block), 4 bytes a cell and at most as much again in
// room to grow; a group of more than 2,048 cells keeps one byte for every
// cell of the column instead (block + 1, 0 for none).
import { packKey } from '../world/chunks.js';
import { EDIT_HEIGHTS } from './messages.js';

const SIDE = 16;
const LAYERS = EDIT_HEIGHTS.max - EDIT_HEIGHTS.min + 1;
const COLUMN_CELLS = SIDE * SIDE * LAYERS;
const FIRST_ROOM = 4;
const MOST_SPARSE = 2048;
// A group's record, its entry in the map of groups, and its typed array's
// own objects beside the cells (room-bounds-bench.mjs measures 330 with a
// number key, 390 with the text key of a column far out).
export const GROUP_BYTES = 360;

// The hardest honest case: 9 players each building a new cell at 120 a
// second for an hour, 3,888,000 cells. Sparse groups hold them in 4 to 8
// bytes, a builder who flies past a new column of chunks every 1.6 s (10
// blocks a second) adds a group per 190 cells: 8 + 360 / 190 = 9.9 bytes a
// cell at the most, 38 MB. Past the bound new cells are no longer kept (their
// edits still reach everyone in the room; a friend who joins later lacks
// them), while the cells kept go on taking their newest block.
export const RECORD_BYTES = 64 * 2 ** 20;

export function createEditRecord({ mostBytes = RECORD_BYTES } = {}) {
  // packed chunk key of the column -> { seq: its place among the groups,
  // cx, cz, count, cells, dense }
  const groups = new Map();
  // Readers not done: each reads the record as it stood when it was made.
  const readers = new Set();
  const record = { bytes: 0, cells: 0, refused: 0, set, get, reader };

  function groupOf(x, z, make) {
    const cx = Math.floor(x / SIDE);
    const cz = Math.floor(z / SIDE);
    const k = packKey(cx, 0, cz);
    let g = groups.get(k);
    if (!g && make && grow(GROUP_BYTES + 4 * FIRST_ROOM)) {
      g = { seq: groups.size, key: k, cx, cz, count: 0, cells: new Uint32Array(FIRST_ROOM), dense: null };
      groups.set(k, g);
    } else if (g && make) {
      for (const r of readers) r.keep(g);
    }
    return g;
  }

  const cellIndex = (g, x, y, z) => ((y - EDIT_HEIGHTS.min) * SIDE + (z - g.cz * SIDE)) * SIDE + (x - g.cx * SIDE);

  function grow(bytes) {
    if (record.bytes + bytes > mostBytes) return false;
    record.bytes += bytes;
    return true;
  }

  // The first entry of a sparse group at or after `cell`.
  function lowerBound(g, cell) {
    let lo = 0;
    let hi = g.count;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (g.cells[mid] >>> 8 < cell) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // False when the cell is new and the bound leaves no room for it.
  function set(x, y, z, id) {
    const g = groupOf(x, z, true);
    if (!g) return refuse();
    const cell = cellIndex(g, x, y, z);
    if (g.dense) {
      if (g.dense[cell] === 0) record.cells += 1;
      g.dense[cell] = id + 1;
      return true;
    }
    const at = lowerBound(g, cell);
    if (at < g.count && g.cells[at] >>> 8 === cell) {
      g.cells[at] = (cell << 8) | id;
      return true;
    }
    if (g.count === g.cells.length && !widen(g)) return refuse();
    if (g.dense) return set(x, y, z, id);
    g.cells.copyWithin(at + 1, at, g.count);
    g.cells[at] = (cell << 8) | id;
    g.count += 1;
    record.cells += 1;
    return true;
  }

  function refuse() {
    record.refused += 1;
    return false;
  }

  // A full sparse group: twice the room, or one byte for every cell.
  function widen(g) {
    if (g.count < MOST_SPARSE) {
      if (!grow(4 * g.count)) return false;
      const cells = new Uint32Array(2 * g.count);
      cells.set(g.cells);
      g.cells = cells;
      return true;
    }
    if (!grow(COLUMN_CELLS - 4 * g.count)) return false;
    g.dense = new Uint8Array(COLUMN_CELLS);
    for (let i = 0; i < g.count; i++) g.dense[g.cells[i] >>> 8] = (g.cells[i] & 0xff) + 1;
    g.cells = null;
    return true;
  }

  // The block kept for a cell, or -1.
  function get(x, y, z) {
    const g = groupOf(x, z, false);
    if (!g) return -1;
    const cell = cellIndex(g, x, y, z);
    if (g.dense) return g.dense[cell] - 1;
    const at = lowerBound(g, cell);
    return at < g.count && g.cells[at] >>> 8 === cell ? g.cells[at] & 0xff : -1;
  }

  // Reads every cell kept when it is made, one at a time, with the block it
  // holds when read, passing over cells that have changed since the reader
  // was made (the room's log brings those): a group that changes before it
  // is read is copied for the reader first, to tell which. next(into) fills
  // { x, y, z, id } and is false once all is read; close() ends a reader early.
  function reader() {
    const keys = [...groups.keys()];
    // seq -> the copy of a group kept for this reader
    const kept = new Map();
    let i = 0;
    let cell = 0;
    const r = {
      keep(g) {
        if (g.seq < i || g.seq >= keys.length || kept.has(g.seq)) return;
        const copy = { ...g, cells: g.cells?.slice(0, g.count) ?? null, dense: g.dense?.slice() ?? null };
        kept.set(g.seq, copy);
        record.bytes += groupBytes(copy);
      },
      next(into) {
        for (; i < keys.length; i++, cell = 0) {
          const copy = kept.get(i);
          const g = copy ?? groups.get(keys[i]);
          for (;;) {
            const found = g.dense ? nextDense(g, cell) : nextSparse(g, cell);
            if (found < 0) break;
            const c = found >>> 8;
            cell = c + 1;
            into.x = g.cx * SIDE + (c % SIDE);
            into.z = g.cz * SIDE + (Math.floor(c / SIDE) % SIDE);
            into.y = Math.floor(c / (SIDE * SIDE)) + EDIT_HEIGHTS.min;
            into.id = found & 0xff;
            if (!copy || get(into.x, into.y, into.z) === into.id) return true;
          }
          forget(i);
        }
        r.close();
        return false;
      },
      close() {
        for (const seq of [...kept.keys()]) forget(seq);
        readers.delete(r);
      },
    };
    function forget(seq) {
      const copy = kept.get(seq);
      if (!copy) return;
      kept.delete(seq);
      record.bytes -= groupBytes(copy);
    }
    readers.add(r);
    return r;
  }

  const groupBytes = (g) => GROUP_BYTES + (g.dense ? g.dense.length : 4 * g.cells.length);

  // The first cell at or after `cell` as (cell << 8 | block), or -1.
  function nextSparse(g, cell) {
    const at = lowerBound(g, cell);
    return at < g.count ? g.cells[at] : -1;
  }

  function nextDense(g, cell) {
    for (let c = cell; c < COLUMN_CELLS; c++) if (g.dense[c] !== 0) return (c << 8) | (g.dense[c] - 1);
    return -1;
  }

  return record;
}

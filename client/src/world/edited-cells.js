// The cells players wrote, their own edits and received ones, which
// generation leaves as the store holds them: a friend's edit can arrive
// before this page has generated its column (a worker still filling it, a
// column far ahead), and the terrain or a tree grown beside it must not write
// over it. The cell's value stays in the store, where falls may since have
// moved it; this only says which cells generation keeps.
//
// A record is a Set of cell numbers per chunk column, so it grows with edits,
// not with the world. An edit needs none where no generation can reach it:
// its column and the 8 around it generated (a tree reaches 2 cells beside its
// column, less than a chunk), and a column's record is let go once that is
// so. Cells below y = 0 or from REACH_TOP up are never generated.
export const REACH_TOP = 4096;

// The nine columns a tree in one of them can write into, as dx, dz.
const AROUND = [-1, -1, -1, 0, -1, 1, 0, -1, 0, 0, 0, 1, 1, -1, 1, 0, 1, 1];

// keyOf(cx, cy, cz): the store's chunk key; a column is keyed by its cy = 0.
export function createEditedCells({ CHW: W, CHD: D }, keyOf) {
  const layer = W * D;
  // Column keys of the generated columns.
  const generated = new Set();
  // Column key -> Set of cell numbers (y * layer + lz * W + lx): cells the
  // player wrote, and cells received edits wrote, which count against the
  // peers' bound (peer-bound.js).
  const own = new Map();
  const peer = new Map();
  const record = { generated, own, peer, peerCells: 0, cellOf, positionOf, isKept, cellsOf, costOf, note, letGoAround };

  // The cell number of (lx, y, lz) in its column, or -1 where generation
  // never writes.
  function cellOf(lx, y, lz) {
    return y >= 0 && y < REACH_TOP ? y * layer + lz * W + lx : -1;
  }

  // The world position [x, y, z] of cell `cell` of column (cx, cz).
  function positionOf(cx, cz, cell) {
    const lx = cell % W;
    const lz = Math.floor(cell / W) % D;
    return [cx * W + lx, Math.floor(cell / layer), cz * D + lz];
  }

  // Whether some column that generation may still make can reach (cx, cz).
  function reachable(cx, cz) {
    for (let a = 0; a < AROUND.length; a += 2) if (!generated.has(keyOf(cx + AROUND[a], 0, cz + AROUND[a + 1]))) return true;
    return false;
  }

  // Whether generation keeps cell `cell` of column (cx, cz). Terrain asks
  // this of every cell it writes outside a bulk fill, so an empty record
  // answers before any key is made.
  function isKept(cx, cz, cell) {
    if (own.size === 0 && peer.size === 0) return false;
    const k = keyOf(cx, 0, cz);
    return own.get(k)?.has(cell) === true || peer.get(k)?.has(cell) === true;
  }

  // The kept cells of column (cx, cz), each once.
  function cellsOf(cx, cz) {
    const k = keyOf(cx, 0, cz);
    const cells = new Set(own.get(k));
    for (const cell of peer.get(k) ?? []) cells.add(cell);
    return cells;
  }

  // What noting a received edit of this cell would add: [new records, new
  // cells], [0, 0] when none is needed.
  function costOf(cx, cz, cell) {
    if (cell < 0 || !reachable(cx, cz)) return NONE;
    const cells = peer.get(keyOf(cx, 0, cz));
    if (!cells) return NEW_RECORD;
    return cells.has(cell) ? NONE : NEW_CELL;
  }

  function note(cx, cz, cell, byPeer) {
    if (cell < 0 || !reachable(cx, cz)) return;
    const records = byPeer ? peer : own;
    const k = keyOf(cx, 0, cz);
    let cells = records.get(k);
    if (!cells) records.set(k, (cells = new Set()));
    if (byPeer && !cells.has(cell)) record.peerCells++;
    cells.add(cell);
  }

  // Column (cx, cz) has been generated: the records of the columns around
  // it that no generation can reach any more go.
  function letGoAround(cx, cz) {
    if (own.size === 0 && peer.size === 0) return;
    for (let a = 0; a < AROUND.length; a += 2) {
      const [x, z] = [cx + AROUND[a], cz + AROUND[a + 1]];
      if (reachable(x, z)) continue;
      const k = keyOf(x, 0, z);
      record.peerCells -= peer.get(k)?.size ?? 0;
      peer.delete(k);
      own.delete(k);
    }
  }

  return record;
}

const NONE = Object.freeze([0, 0]);
const NEW_RECORD = Object.freeze([1, 1]);
const NEW_CELL = Object.freeze([0, 1]);

// Chunks that the store holds in a form other than a plain array. A chunk
// that only writes have reached (a friend building where this page has
// generated nothing, a block set below the world) keeps its few cells
// sparse: a zero-filled 8 KB array for each would let far building and
// floods run the page out of memory. A chunk long out of sight keeps its
// cells packed (chunk-codec.js): an hour of exploring leaves tens of
// thousands of them. Every form answers the same questions, so the store's
// callers see one interface and plain arrays.
import { cellOfRuns, packCells, unpackCells } from './chunk-codec.js';
import { packKey } from './chunk-keys.js';

// A sparse chunk: an array of entries, each the cell's index << 8 | its id,
// in the order the cells were first written. Beyond `most` entries a plain
// array is smaller and faster, and the chunk becomes one. The world's own
// writes (terrain, falls, water) and the player's are kept whatever their
// number: leaves and crowns in columns never visited take a few cells each.
export const SPARSE = Object.freeze({ most: 1024 });

// peerCells, byPeer, peerRoom: what of it received edits made: its cells,
// the chunk, its entries grown past their first (peer-bound.js).
export const sparseChunk = (first) => ({ kind: 'sparse', entries: [first], peerCells: 0, byPeer: false, peerRoom: false });

const CELL_SHIFT = 8;
const ID_MASK = 0xff;

function entryOf(entries, i) {
  for (let e = 0; e < entries.length; e++) if (entries[e] >>> CELL_SHIFT === i) return e;
  return -1;
}

// A chunk is packed only when its runs take at most `most` bytes; { most: 0 }
// makes a store that never packs (a yardstick for tests and benchmarks).
// Generated land takes 300 to 650 bytes (chunk-codec.js); a chunk of many
// scattered edits stays plain, as packing would save little of it.
// Received edits into a packed chunk (a friend building where this page's
// player passed long ago) are kept as a patch of entries like the sparse
// form's, up to `patches` of them (about 3 KB counted); past that the chunk
// becomes plain. patches: 0 makes a store whose packed chunks thaw for every
// read and received edit (a yardstick).
export const PACKED = Object.freeze({ most: 2048, patches: 256 });

// patch: entries written over the runs, or null; peerCells: how many of
// them received edits made (peer-bound.js).
export const packedChunk = (data, most = PACKED.most) => {
  const runs = most > 0 ? packCells(data, most) : null;
  return runs === null ? null : { kind: 'packed', runs, patch: null, peerCells: 0 };
};

// kind → { thaws: whether a read makes the chunk a plain array again;
// read(form, i): the cell's id, for a form that does not thaw; fill(form,
// target): target holding every cell; bytes(form): what its cells take }.
// The sparse form also counts its cells (cells(form)) for the store's bound.
export const FORMS = Object.freeze({
  sparse: Object.freeze({
    thaws: false,
    read(form, i) {
      const e = entryOf(form.entries, i);
      return e < 0 ? 0 : form.entries[e] & ID_MASK;
    },
    fill(form, target) {
      target.fill(0);
      for (const entry of form.entries) target[entry >>> CELL_SHIFT] = entry & ID_MASK;
      return target;
    },
    cells: (form) => form.entries.length,
    bytes: (form) => form.entries.length * 4,
  }),
  // A cell is read from the runs (microseconds); the mesher, which reads
  // every cell, thaws the chunk, and so do writes other than received edits.
  packed: Object.freeze({
    thaws: true,
    read(form, i) {
      const e = form.patch === null ? -1 : entryOf(form.patch, i);
      return e < 0 ? cellOfRuns(form.runs, i) : form.patch[e] & ID_MASK;
    },
    fill(form, target) {
      unpackCells(form.runs, target);
      for (const entry of form.patch ?? []) target[entry >>> CELL_SHIFT] = entry & ID_MASK;
      return target;
    },
    bytes: (form) => form.runs.length + (form.patch?.length ?? 0) * 4,
  }),
});

// Writes id into cell i of a packed chunk's patch and returns what the cell
// held; -1, and nothing written, for a new entry without room.
export function patchWrite(form, i, id, room = true) {
  const prev = FORMS.packed.read(form, i);
  if (form.patch === null) {
    if (!room) return -1;
    form.patch = [];
  }
  const e = entryOf(form.patch, i);
  if (e < 0 && !room) return -1;
  if (e < 0) form.patch.push((i << CELL_SHIFT) | id);
  else form.patch[e] = (i << CELL_SHIFT) | id;
  return prev;
}

// Writes id into cell i of a sparse chunk and returns what the cell held;
// -1, and nothing written, for a new cell without room.
export function sparseWrite(form, i, id, room = true) {
  const { entries } = form;
  const e = entryOf(entries, i);
  if (e < 0) {
    if (!room) return -1;
    entries.push((i << CELL_SHIFT) | id);
    return 0;
  }
  const prev = entries[e] & ID_MASK;
  entries[e] = (i << CELL_SHIFT) | id;
  return prev;
}

export const sparseEntry = (i, id) => (i << CELL_SHIFT) | id;

// The store's chunks in their forms: plain arrays in `store.world`, the
// other forms in `store.held` (a chunk exists when it is in one of them),
// and each chunk's change time in `store.changedAt`, by `store.clock`:
// lets the mesher tell that a queued rebuild would repeat the mesh it has.
// count: the peers' count (peer-bound.js); sparse, packed: SPARSE and
// PACKED, or yardsticks. The table's maps live on the store record, where
// the mesher and the tests read them.
export function createChunkTable(store, { dims, count, sparse = SPARSE, packed = PACKED }) {
  const { CHW: W, CHH: H, CHD: D } = dims;
  const readsPacked = packed.patches > 0;
  const world = new Map();
  const held = new Map();
  const changedAt = new Map();
  Object.assign(store, { world, held, changedAt, clock: 0 });

  function touch(k) {
    changedAt.set(k, ++store.clock);
  }

  const hasChunk = (k) => world.has(k) || held.has(k);

  // The chunk's plain array: a held chunk becomes one, a missing one is
  // created zero-filled.
  function plainOf(k) {
    const form = held.get(k);
    const data = new Uint8Array(W * H * D);
    world.set(k, data);
    count.madePlain(k);
    if (!form) {
      touch(k);
      return data;
    }
    count.leave(form, form.kind === 'sparse' ? FORMS.sparse.cells(form) : 0);
    held.delete(k);
    FORMS[form.kind].fill(form, data);
    if (FORMS[form.kind].thaws) store.hooks.thawed(k);
    return data;
  }

  // A chunk that does not exist yet takes `data` as its plain array.
  function adoptChunk(k, data) {
    world.set(k, data);
    touch(k);
    return data;
  }

  // A chunk that does not exist yet takes these cells (entries as the
  // sparse form's, each cell once): sparse when few enough, else plain.
  function adoptCells(k, entries) {
    if (entries.length === 0) return;
    if (entries.length > sparse.most) {
      const data = plainOf(k);
      for (let e = 0; e < entries.length; e++) data[entries[e] >>> CELL_SHIFT] = entries[e] & ID_MASK;
      return;
    }
    const form = sparseChunk(entries[0]);
    form.entries = Array.from(entries);
    held.set(k, form);
    touch(k);
    count.newSparse(form, false);
    count.sparseGrew(form, entries.length - 1, false, false);
  }

  // Cell -> its entry's place + 1 in the sparse chunk being grown (growSparse);
  // zero between calls.
  const entryIndex = new Int16Array(W * H * D);

  // The entries of a run (column-runs.js, runs[from] to runs[to - 1])
  // written into sparse chunk k, one indexed pass instead of a search per
  // cell: as the world's own writes one at a time would leave it, plain past
  // `sparse.most` cells. skip(i): a cell left as it is (null: none);
  // grows(prev, id): whether a cell takes the place of what is there (null:
  // always). Returns whether a cell changed.
  function growSparse(k, runs, from, to, skip, grows) {
    const form = held.get(k);
    const { entries } = form;
    const before = entries.length;
    for (let e = 0; e < before; e++) entryIndex[entries[e] >>> CELL_SHIFT] = e + 1;
    let changed = false;
    for (let r = from; r < to; r++) {
      const i = runs[r] >>> CELL_SHIFT;
      const id = runs[r] & ID_MASK;
      if (skip !== null && skip(i)) continue;
      const e = entryIndex[i] - 1;
      const prev = e < 0 ? 0 : entries[e] & ID_MASK;
      if (grows !== null && !grows(prev, id)) continue;
      if (prev !== id) changed = true;
      if (e >= 0) {
        entries[e] = (i << CELL_SHIFT) | id;
        continue;
      }
      entries.push((i << CELL_SHIFT) | id);
      entryIndex[i] = entries.length;
    }
    for (let e = 0; e < entries.length; e++) entryIndex[entries[e] >>> CELL_SHIFT] = 0;
    count.sparseGrew(form, entries.length - before, false, false);
    if (entries.length > sparse.most) plainOf(k);
    return changed;
  }

  // Chunk k, which exists, takes `data`'s cells where they are not air and
  // keeps its own elsewhere; `data` may become its plain array. Returns the
  // chunk's plain array.
  function layUnder(k, data) {
    const own = world.get(k);
    const form = own ? null : held.get(k);
    if (form?.kind === 'sparse') {
      // Its few cells go into the air of `data`, which becomes the chunk.
      count.leave(form, FORMS.sparse.cells(form));
      held.delete(k);
      for (const entry of form.entries) if (data[entry >>> CELL_SHIFT] === 0) data[entry >>> CELL_SHIFT] = entry & ID_MASK;
      world.set(k, data);
      return data;
    }
    const plain = own ?? plainOf(k);
    for (let j = 0; j < plain.length; j++) if (data[j] !== 0) plain[j] = data[j];
    return plain;
  }

  // Chunk k's cells as an array, whatever its form: its own plain array, or
  // `spare` filled with them (a form that thaws becomes plain instead);
  // undefined when the chunk does not exist.
  function cells(k, spare) {
    const data = world.get(k);
    if (data) return data;
    const form = held.get(k);
    if (!form) return undefined;
    return FORMS[form.kind].thaws ? plainOf(k) : FORMS[form.kind].fill(form, spare);
  }

  // Keeps chunk k's plain array packed when that is small enough; what
  // readers see stays the same, so the chunk does not count as changed.
  function pack(k) {
    const data = world.get(k);
    const form = data && packedChunk(data, packed.most);
    if (!form) return false;
    count.packed(k);
    world.delete(k);
    held.set(k, form);
    return true;
  }

  function readHeld(k, i) {
    const form = held.get(k);
    if (!form) return 0;
    const { read } = FORMS[form.kind];
    return read && (readsPacked || form.kind !== 'packed') ? read(form, i) : plainOf(k)[i];
  }

  // The readable height's cells; air elsewhere.
  function idAt(x, y, z) {
    if (y < 0 || y >= H) return 0;
    const cx = Math.floor(x / W);
    const cz = Math.floor(z / D);
    const k = packKey(cx, 0, cz);
    const i = (y * D + z - cz * D) * W + x - cx * W;
    const data = world.get(k);
    if (data) return data[i];
    return held.size === 0 ? 0 : readHeld(k, i);
  }

  // idAt for any height: the cells of every chunk layer.
  function cellAt(wx, wy, wz) {
    const cx = Math.floor(wx / W);
    const cy = Math.floor(wy / H);
    const cz = Math.floor(wz / D);
    const k = packKey(cx, cy, cz);
    const i = ((wy - cy * H) * D + wz - cz * D) * W + wx - cx * W;
    return world.get(k)?.[i] ?? readHeld(k, i);
  }

  // Stores id in cell i of chunk k, whose plain array is `data` if it has
  // one, and returns what the cell held; -1 when a received edit (`peer`)
  // finds no room within the peers' bound.
  function swapCell(data, k, i, id, peer) {
    if (!data) return writeHeld(k, i, id, peer);
    const prev = data[i];
    data[i] = id;
    return prev;
  }

  // A write into a chunk without a plain array. A missing chunk starts
  // sparse; a received edit patches a packed one while its patch has room;
  // a full sparse one, or one of another form, becomes plain.
  function writeHeld(k, i, id, peer) {
    const form = held.get(k);
    if (peer && readsPacked && form?.kind === 'packed' && (form.patch?.length ?? 0) < packed.patches) return patchPacked(form, i, id);
    if (form ? form.kind !== 'sparse' || FORMS.sparse.cells(form) >= sparse.most : sparse.most === 0) {
      if (peer && !count.plainRoom(form)) return count.refuse();
      return swapCell(plainOf(k), k, i, id, peer);
    }
    if (!form) return newSparse(k, i, id, peer);
    const before = FORMS.sparse.cells(form);
    const grows = peer && before === 1;
    const prev = sparseWrite(form, i, id, !peer || count.sparseRoom(grows));
    if (prev < 0) return count.refuse();
    count.sparseGrew(form, FORMS.sparse.cells(form) - before, peer, grows);
    return prev;
  }

  function patchPacked(form, i, id) {
    const before = form.patch?.length ?? 0;
    const prev = patchWrite(form, i, id, count.patchRoom(form));
    if (prev < 0) return count.refuse();
    count.patchGrew(form, before);
    return prev;
  }

  function newSparse(k, i, id, peer) {
    if (peer && !count.newChunkRoom()) return count.refuse();
    const form = sparseChunk(sparseEntry(i, id));
    held.set(k, form);
    touch(k);
    count.newSparse(form, peer);
    return 0;
  }

  return { world, held, touch, hasChunk, plainOf, adoptChunk, adoptCells, layUnder, growSparse, cells, pack, readHeld, idAt, cellAt, swapCell };
}

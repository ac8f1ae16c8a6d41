// Chunks that the store holds in a form other than a plain array. A chunk
// that only writes have reached (a friend building where this page has
// generated nothing, a block set below the world) keeps its few cells
// sparse: a zero-filled 8 KB array for each would let far building and
// floods run the page out of memory. A chunk long out of sight keeps its
// cells packed (chunk-codec.js): an hour of exploring leaves tens of
// thousands of them. Every form answers the same questions, so the store's
// callers see one interface and plain arrays.
import { cellOfRuns, packCells, unpackCells } from './chunk-codec.js';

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

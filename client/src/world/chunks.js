// Chunk store: the world's block ids in chunk arrays, read with idAt and
// changed only through setBlock (receiveBlock for other players' edits),
// which also queues the touched chunks for rebuilding and calls the
// falling-blocks and multiplayer hooks.
import { isBlockId, REGISTRY } from './blocks.js';
import { createEditedCells } from './edited-cells.js';
import { FORMS, PACKED, packedChunk, patchWrite, SPARSE, sparseChunk, sparseEntry, sparseWrite } from './held-chunks.js';
import { PEER_BOUND } from './peer-bound.js';

export const CHW = 16;
export const CHH = 32;
export const CHD = 16;
export const CHUNK_DIMS = Object.freeze({ CHW, CHH, CHD });

const noop = () => {};

// Who writes: the player, another player (receiveBlock), the world's own
// motion (falls, water), or the terrain, which keeps the cells players wrote.
const OWN = 0;
const PEER = 1;
const WORLD = 2;
const TERRAIN = 3;

export function key(cx, cy, cz) {
  return `${cx},${cy},${cz}`;
}

// Chunk keys inside the store are small integers (cheap to hash, no string
// built per lookup); chunks far out keep the text key, so no coordinate is
// out of reach. Both kinds live side by side in the same maps and sets.
const XZ_SPAN = 8192;
const Y_SPAN = 16;
const XZ_HALF = XZ_SPAN / 2;
const Y_HALF = Y_SPAN / 2;

export function packKey(cx, cy, cz) {
  const ux = cx + XZ_HALF;
  const uy = cy + Y_HALF;
  const uz = cz + XZ_HALF;
  if (ux >= 0 && ux < XZ_SPAN && uz >= 0 && uz < XZ_SPAN && uy >= 0 && uy < Y_SPAN) {
    return (uy * XZ_SPAN + uz) * XZ_SPAN + ux;
  }
  return key(cx, cy, cz);
}

export function unpackKey(k) {
  if (typeof k === 'string') return k.split(',').map((part) => parseInt(part, 10));
  const ux = k % XZ_SPAN;
  const rest = (k - ux) / XZ_SPAN;
  const uz = rest % XZ_SPAN;
  return [ux - XZ_HALF, (rest - uz) / XZ_SPAN - Y_HALF, uz - XZ_HALF];
}

export function keyText(k) {
  return typeof k === 'string' ? k : key(...unpackKey(k));
}

// sparse: SPARSE, or { most: 0 } for a store that gives every chunk an array;
// packed: PACKED, or { most: 0 } for a store that never packs a chunk (both
// yardsticks for tests and benchmarks). peers: what received edits may
// make the store hold (peer-bound.js).
export function createChunkStore({
  dims = CHUNK_DIMS, registry = REGISTRY, hooks = {}, sparse = SPARSE, packed = PACKED, peers = PEER_BOUND,
} = {}) {
  const { CHW: W, CHH: H, CHD: D } = dims;
  // A bound without the records' figures counts them as nothing.
  const recordBytes = peers.recordBytes ?? 0;
  const recordCellBytes = peers.recordCellBytes ?? 0;
  const plainBytes = peers.plainBytes ?? 0;
  const roomBytes = peers.roomBytes ?? 0;
  const patchBytes = peers.patchBytes ?? 0;
  const readsPacked = packed.patches > 0;
  const WATER = registry.BLOCK_ID.water;
  // Chunks held as plain arrays, and chunks held in another form
  // (held-chunks.js); a chunk exists when it is in one of them.
  const world = new Map();
  const held = new Map();
  const toBuild = new Set();
  // Clock value of each chunk's last change (a byte that changed, or the array
  // being created): lets the mesher tell that a queued rebuild would repeat
  // the mesh it already has.
  const changedAt = new Map();
  // The cells players wrote that generation must keep, and the generated
  // columns that decide how long they are kept (edited-cells.js).
  const edits = createEditedCells(dims, packKey);
  const store = {
    dims,
    registry,
    world,
    held,
    toBuild,
    changedAt,
    edits,
    generated: edits.generated,
    clock: 0,
    // Cells of sparse chunks; of those and of packed chunks' patches, the
    // cells and chunks that received edits made, the sparse chunks whose
    // entries they grew past the first and the patches they made, counted
    // against the peers' bound; the chunks received edits made plain,
    // counted until they are packed again; received writes refused by the
    // bound.
    sparseCells: 0,
    peerCells: 0,
    peerChunks: 0,
    peerRooms: 0,
    peerPatches: 0,
    peerPlain: new Set(),
    refused: 0,
    // thawed(k): a packed chunk has become a plain array again. queue(k, cx,
    // cz): queues the rebuild of chunk k, in column (cx, cz), after an edit
    // (chunk-meshes.js holds back those that no view can show); queueOwn
    // the same after the player's own edit (built first). edited(k): chunk k
    // is queued by a write through setBlock (not by terrain, not by a peer).
    hooks: {
      tryFall: noop, mpBroadcast: noop, thawed: noop, edited: noop,
      queue: (k) => toBuild.add(k), queueOwn: (k) => toBuild.add(k), ...hooks,
    },
    idAt,
    schedule,
    setBlock,
    receiveBlock,
    peerBytes,
    writeBlock,
    writePattern,
    chunkAt,
    adoptChunk,
    hasChunk,
    cells,
    touch,
    pack,
    isGenerated,
    columnGenerated,
  };

  function touch(k) {
    changedAt.set(k, ++store.clock);
  }

  function hasChunk(k) {
    return world.has(k) || held.has(k);
  }

  // The chunk's plain array: a held chunk becomes one, a missing one is
  // created zero-filled.
  function chunkAt(cx, cy, cz) {
    const k = packKey(cx, cy, cz);
    return world.get(k) ?? plainOf(k);
  }

  // A chunk that does not exist yet takes `data` as its plain array.
  function adoptChunk(k, data) {
    world.set(k, data);
    touch(k);
    return data;
  }

  function plainOf(k) {
    const form = held.get(k);
    const data = new Uint8Array(W * H * D);
    world.set(k, data);
    // Made plain by a received edit or by the falls it set off (the world's
    // own writes, never refused): held because of it until packed again.
    if (receiving) store.peerPlain.add(k);
    if (!form) {
      touch(k);
      return data;
    }
    leaveCount(form);
    held.delete(k);
    FORMS[form.kind].fill(form, data);
    if (FORMS[form.kind].thaws) store.hooks.thawed(k);
    return data;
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
    store.peerPlain.delete(k);
    world.delete(k);
    held.set(k, form);
    return true;
  }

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

  function readHeld(k, i) {
    const form = held.get(k);
    if (!form) return 0;
    const { read } = FORMS[form.kind];
    return read && (readsPacked || form.kind !== 'packed') ? read(form, i) : plainOf(k)[i];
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

  function isGenerated(wx, wz) {
    return edits.generated.has(packKey(Math.floor(wx / W), 0, Math.floor(wz / D)));
  }

  // Called by the terrain once it has written column (cx, cz). An edit that
  // broke a block here before the column was generated found nothing to let
  // fall; its neighbours fall now, as they did where the column was there,
  // so the cell ends up the same on every page.
  function columnGenerated(cx, cz) {
    edits.generated.add(packKey(cx, 0, cz));
    const layer = W * D;
    for (const cell of edits.cellsOf(cx, cz)) {
      const y = Math.floor(cell / layer);
      const x = cx * W + (cell % W);
      const z = cz * D + Math.floor((cell % layer) / W);
      if (cellAt(x, y, z) === 0) fallAround(x, y, z);
    }
    edits.letGoAround(cx, cz);
  }

  function schedule(cx, cy, cz) {
    toBuild.add(packKey(cx, cy, cz));
  }

  // The published write path. Edits also arrive from other players, so a
  // write that names no cell or no registry id is dropped before it can touch
  // the store.
  function setBlock(wx, wy, wz, id, fromNet) {
    if (isCell(wx, wy, wz, id)) write(wx, wy, wz, id, fromNet ? WORLD : OWN, fromNet ? queueEdited : queueOwnEdited);
  }

  const queueEdited = (k, cx, cz) => {
    store.hooks.queue(k, cx, cz);
    store.hooks.edited(k);
  };
  const queueOwnEdited = (k, cx, cz) => {
    store.hooks.queueOwn(k, cx, cz);
    store.hooks.edited(k);
  };

  // An edit received from another player: setBlock(..., fromNet true), but
  // what it adds to the store counts against the peers' bound, and so do
  // the chunks its falls make plain.
  let receiving = false;

  function receiveBlock(wx, wy, wz, id) {
    if (!isCell(wx, wy, wz, id)) return;
    receiving = true;
    try {
      write(wx, wy, wz, id, PEER, store.hooks.queue);
    } finally {
      receiving = false;
    }
  }

  const isCell = (wx, wy, wz, id) => Number.isInteger(wx) && Number.isInteger(wy) && Number.isInteger(wz) && isBlockId(registry, id);

  // setBlock(..., fromNet true) for the terrain, whose arguments are known
  // to be sound: a cell a player wrote keeps its value.
  function writeBlock(wx, wy, wz, id) {
    write(wx, wy, wz, id, TERRAIN, addToBuild);
  }

  const addToBuild = (k) => toBuild.add(k);

  // writer: OWN, PEER, WORLD or TERRAIN; queue(k): where its rebuilds go.
  function write(wx, wy, wz, id, writer, queue) {
    if (writer === OWN && id !== 0 && idAt(wx, wy, wz) === WATER) return;
    const cx = Math.floor(wx / W);
    const cy = Math.floor(wy / H);
    const cz = Math.floor(wz / D);
    const lx = wx - cx * W;
    const ly = wy - cy * H;
    const lz = wz - cz * D;
    const k = packKey(cx, cy, cz);
    const i = (ly * D + lz) * W + lx;
    const cell = edits.cellOf(lx, wy, lz);
    // A kept cell is queued as a write of its own value would queue it, so
    // generation queues the same chunks whatever the players wrote.
    if (writer === TERRAIN && edits.isKept(cx, cz, cell)) {
      queueAround(queue, k, cx, cy, cz, lx, ly, lz);
      return;
    }
    const peer = writer === PEER;
    if (peer && !oweRecord(cx, cz, cell)) return;
    const prev = swapCell(world.get(k), k, i, id, peer);
    owed = 0;
    if (prev < 0) return;
    if (writer === OWN || peer) edits.note(cx, cz, cell, peer);
    if (prev !== id) touch(k);
    queueAround(queue, k, cx, cy, cz, lx, ly, lz);
    if (prev !== 0 && id === 0) fallAround(wx, wy, wz);
    if (writer === OWN) store.hooks.mpBroadcast({ t: 'edit', x: wx, y: wy, z: wz, id });
  }

  // Bytes a received edit's record would add, owed while its write checks
  // its own room, so that both fit the bound or neither is kept.
  let owed = 0;

  function oweRecord(cx, cz, cell) {
    const [records, cells] = edits.costOf(cx, cz, cell);
    owed = records * recordBytes + cells * recordCellBytes;
    if (owed === 0 || hasRoom(0)) return true;
    owed = 0;
    refuse();
    return false;
  }

  // Stores id in cell i of chunk k, whose plain array is `data` if it has
  // one, and returns what the cell held; -1 when a received edit finds no
  // room within the peers' bound.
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
      // What a received edit makes plain is counted in place of the form.
      if (peer && !hasRoom(plainBytes - (form ? formBytes(form) : 0))) return refuse();
      return swapCell(plainOf(k), k, i, id, peer);
    }
    if (!form) return newSparse(k, i, id, peer);
    const before = FORMS.sparse.cells(form);
    // A second entry grows the array out of its first one's room.
    const grows = peer && before === 1;
    const prev = sparseWrite(form, i, id, !peer || hasRoom(peers.cellBytes + (grows ? roomBytes : 0)));
    if (prev < 0) return refuse();
    const added = FORMS.sparse.cells(form) - before;
    store.sparseCells += added;
    if (peer) {
      form.peerCells += added;
      store.peerCells += added;
    }
    if (grows && added) {
      form.peerRoom = true;
      store.peerRooms++;
    }
    return prev;
  }

  // Received edits alone make a patch.
  function patchPacked(form, i, id) {
    const before = form.patch?.length ?? 0;
    const prev = patchWrite(form, i, id, hasRoom(peers.cellBytes + (form.patch === null ? patchBytes : 0)));
    if (prev < 0) return refuse();
    if (before === 0) store.peerPatches++;
    const added = form.patch.length - before;
    form.peerCells += added;
    store.peerCells += added;
    return prev;
  }

  function newSparse(k, i, id, peer) {
    if (peer && !hasRoom(peers.chunkBytes + peers.cellBytes)) return refuse();
    const form = sparseChunk(sparseEntry(i, id));
    held.set(k, form);
    touch(k);
    store.sparseCells++;
    if (peer) {
      form.peerCells = 1;
      form.byPeer = true;
      store.peerCells++;
      store.peerChunks++;
    }
    return 0;
  }

  // A sparse or patched chunk that becomes plain leaves the counts.
  function leaveCount(form) {
    if (form.kind === 'sparse') store.sparseCells -= FORMS.sparse.cells(form);
    store.peerCells -= form.peerCells;
    if (form.byPeer) store.peerChunks--;
    if (form.peerRoom) store.peerRooms--;
    if (form.patch) store.peerPatches--;
  }

  // What received edits made of a held chunk counts.
  const formBytes = (form) => (form.byPeer ? peers.chunkBytes : 0) + form.peerCells * peers.cellBytes +
    (form.peerRoom ? roomBytes : 0) + (form.patch ? patchBytes : 0);

  function peerBytes() {
    const records = edits.peer.size * recordBytes + edits.peerCells * recordCellBytes;
    const forms = store.peerChunks * peers.chunkBytes + store.peerCells * peers.cellBytes + store.peerRooms * roomBytes + store.peerPatches * patchBytes;
    return forms + store.peerPlain.size * plainBytes + records;
  }

  const hasRoom = (bytes) => peerBytes() + owed + bytes <= peers.mostBytes;

  function refuse() {
    store.refused++;
    return -1;
  }

  // writeBlock for each cell of a pattern, in its order,
  // at (wx + dx, wy + dy, wz + dz): pattern holds dx, dy, dz, id per cell.
  // grows(prev, id): for a tree's cells, whether one may take the place of
  // what the cell holds (a cell it may not, or a kept one, is only queued).
  // Cells, queued keys and new chunks come out as those writes would
  // leave them; a run of cells in one chunk looks the chunk up once, and
  // marks it changed once, as nothing is built between the writes. Local
  // coordinates come from remainders, in whole numbers throughout: terrain
  // runs this cold, where every fractional quotient would be boxed.
  function writePattern(wx, wy, wz, pattern, grows = null) {
    let cx = NaN;
    let cy = NaN;
    let cz = NaN;
    let k = null;
    let data = null;
    let changed = false;
    for (let c = 0; c < pattern.length; c += 4) {
      const x = wx + pattern[c];
      const y = wy + pattern[c + 1];
      const z = wz + pattern[c + 2];
      const id = pattern[c + 3];
      const lx = ((x % W) + W) % W;
      const ly = ((y % H) + H) % H;
      const lz = ((z % D) + D) % D;
      const ncx = (x - lx) / W;
      const ncy = (y - ly) / H;
      const ncz = (z - lz) / D;
      if (ncx !== cx || ncy !== cy || ncz !== cz) {
        if (changed) touch(k);
        cx = ncx;
        cy = ncy;
        cz = ncz;
        k = packKey(cx, cy, cz);
        data = world.get(k);
        changed = false;
      }
      const i = (ly * D + lz) * W + lx;
      if (edits.isKept(cx, cz, edits.cellOf(lx, y, lz)) || (grows && !grows(data ? data[i] : readHeld(k, i), id))) {
        queueAround(addToBuild, k, cx, cy, cz, lx, ly, lz);
        continue;
      }
      const prev = swapCell(data, k, i, id, false);
      data ??= world.get(k);
      if (prev !== id) changed = true;
      queueAround(addToBuild, k, cx, cy, cz, lx, ly, lz);
      if (prev !== 0 && id === 0) fallAround(x, y, z);
    }
    if (changed) touch(k);
  }

  // The cell's chunk, and each neighbour whose border faces touch the cell.
  function queueAround(queue, k, cx, cy, cz, lx, ly, lz) {
    queue(k, cx, cz);
    if (lx === 0) queue(packKey(cx - 1, cy, cz), cx - 1, cz);
    if (lx === W - 1) queue(packKey(cx + 1, cy, cz), cx + 1, cz);
    if (lz === 0) queue(packKey(cx, cy, cz - 1), cx, cz - 1);
    if (lz === D - 1) queue(packKey(cx, cy, cz + 1), cx, cz + 1);
    if (ly === 0) queue(packKey(cx, cy - 1, cz), cx, cz);
    if (ly === H - 1) queue(packKey(cx, cy + 1, cz), cx, cz);
  }

  function fallAround(wx, wy, wz) {
    const { tryFall } = store.hooks;
    tryFall(wx + 1, wy, wz);
    tryFall(wx - 1, wy, wz);
    tryFall(wx, wy + 1, wz);
    tryFall(wx, wy - 1, wz);
    tryFall(wx, wy, wz + 1);
    tryFall(wx, wy, wz - 1);
  }

  return store;
}

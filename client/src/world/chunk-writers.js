// Who writes into the store, and by what rules: the player (OWN), another
// player (PEER, through receiveBlock), the world's own motion (WORLD: falls,
// water) and the terrain (TERRAIN), which keeps the cells players wrote.
// Every write stores its byte, queues the chunks whose faces it touches and
// lets the neighbours of a block that became air fall; the player's own is
// refused over water and sent to the room; a received one counts against the
// peers' bound.
import { isBlockId } from './blocks.js';
import { packKey } from './chunk-keys.js';
import { BORDER, RUN_HEAD } from './column-runs.js';

const OWN = 0;
const PEER = 1;
const WORLD = 2;
const TERRAIN = 3;

// store: the store record (hooks, toBuild); table: its chunks
// (held-chunks.js); edits: the cells generation keeps (edited-cells.js);
// count: the peers' count (peer-bound.js).
export function createWriters(store, { dims, registry, table, edits, count }) {
  const { CHW: W, CHH: H, CHD: D } = dims;
  const WATER = registry.BLOCK_ID.water;
  const { world, toBuild } = store;
  const { idAt, touch, swapCell, readHeld, hasChunk, adoptCells, growSparse } = table;
  const { held } = store;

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
  function receiveBlock(wx, wy, wz, id) {
    if (isCell(wx, wy, wz, id)) count.receive(() => write(wx, wy, wz, id, PEER, store.hooks.queue));
  }

  const isCell = (wx, wy, wz, id) => Number.isInteger(wx) && Number.isInteger(wy) && Number.isInteger(wz) && isBlockId(registry, id);

  // setBlock(..., fromNet true) for the terrain, whose arguments are known
  // to be sound: a cell a player wrote keeps its value.
  function writeBlock(wx, wy, wz, id) {
    write(wx, wy, wz, id, TERRAIN, addToBuild);
  }

  const addToBuild = (k) => toBuild.add(k);

  // writer: OWN, PEER, WORLD or TERRAIN; queue(k, cx, cz): where its rebuilds go.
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
    if (peer && !count.oweRecord(cx, cz, cell)) return;
    const prev = swapCell(world.get(k), k, i, id, peer);
    count.paid();
    if (prev < 0) return;
    if (writer === OWN || peer) edits.note(cx, cz, cell, peer);
    if (prev !== id) touch(k);
    queueAround(queue, k, cx, cy, cz, lx, ly, lz);
    if (prev !== 0 && id === 0) fallAround(wx, wy, wz);
    if (writer === OWN) store.hooks.mpBroadcast({ t: 'edit', x: wx, y: wy, z: wz, id });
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

  // A column job's runs (column-runs.js) written as writePattern would
  // write their cells: land (grows null) or a tree's (grows(prev, id)). A
  // chunk that does not exist yet holds no kept cell and adopts its run
  // whole; into one that exists, cell by cell.
  function writeRuns(runs, grows) {
    for (let r = 0; r < runs.length; r += RUN_HEAD + runs[r + 4]) {
      const cx = runs[r];
      const cy = runs[r + 1];
      const cz = runs[r + 2];
      const k = packKey(cx, cy, cz);
      queueRun(k, cx, cy, cz, runs[r + 3]);
      const from = r + RUN_HEAD;
      const to = from + runs[r + 4];
      if (!hasChunk(k)) adoptCells(k, runs.subarray(from, to));
      else if (writeEntries(k, cx, cy, cz, runs, from, to, grows)) touch(k);
    }
  }

  // Returns whether a cell changed.
  function writeEntries(k, cx, cy, cz, runs, from, to, grows) {
    let data = world.get(k);
    const skip = keptIn(cx, cy, cz);
    if (!data && held.get(k).kind === 'sparse') return growSparse(k, runs, from, to, skip, grows);
    let changed = false;
    for (let e = from; e < to; e++) {
      const i = runs[e] >>> 8;
      const id = runs[e] & 0xff;
      if (skip !== null && skip(i)) continue;
      const prev = data ? data[i] : readHeld(k, i);
      if (grows !== null && !grows(prev, id)) continue;
      if (prev !== id) changed = true;
      if (data) data[i] = id;
      else data = swapInto(k, i, id);
    }
    return changed;
  }

  // A held chunk's first write: it comes back as its plain array.
  function swapInto(k, i, id) {
    swapCell(undefined, k, i, id, false);
    return world.get(k);
  }

  // Whether generation keeps cell i of chunk (cx, cy, cz); null when no
  // cell is kept anywhere.
  function keptIn(cx, cy, cz) {
    if (edits.own.size === 0 && edits.peer.size === 0) return null;
    return (i) => {
      const lx = i % W;
      const lz = ((i - lx) / W) % D;
      return edits.isKept(cx, cz, edits.cellOf(lx, cy * H + (i - lz * W - lx) / (W * D), lz));
    };
  }

  function queueRun(k, cx, cy, cz, borders) {
    toBuild.add(k);
    if (borders & BORDER.west) toBuild.add(packKey(cx - 1, cy, cz));
    if (borders & BORDER.east) toBuild.add(packKey(cx + 1, cy, cz));
    if (borders & BORDER.north) toBuild.add(packKey(cx, cy, cz - 1));
    if (borders & BORDER.south) toBuild.add(packKey(cx, cy, cz + 1));
    if (borders & BORDER.below) toBuild.add(packKey(cx, cy - 1, cz));
    if (borders & BORDER.above) toBuild.add(packKey(cx, cy + 1, cz));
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

  return { setBlock, receiveBlock, writeBlock, writePattern, writeRuns, fallAround };
}

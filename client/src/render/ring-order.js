// Chunk keys ordered by how far their column lies from a centre chunk,
// nearest ring of columns first (the square rings streaming fills). Keys are
// kept by column, with a count of keys per ring: taking the nearest walks
// the nearest ring that holds some from where the last take stopped, so
// adding, dropping and taking a key cost about the same however many are
// held. A move of the centre to another chunk only counts the columns
// again, over flat arrays of their places and counts; no key is moved or
// sorted.
import { packKey, unpackKey } from '../world/chunks.js';

// Columns this many rings out or farther share one ring, walked as held.
const LAST_RING = 512;

// The columns of ring r: 8r, and 1 for ring 0.
export const ringSize = (r) => (r === 0 ? 1 : 8 * r);

// The i-th column of ring r as dx, dz: the four sides in turn, each 2r long.
export function ringColumn(r, i) {
  if (r === 0) return [0, 0];
  const side = Math.floor(i / (2 * r));
  const t = i % (2 * r);
  if (side === 0) return [t - r, -r];
  if (side === 1) return [r, t - r];
  if (side === 2) return [r - t, r];
  return [-r, r - t];
}

// The place of column dx, dz in its ring r: the reverse of ringColumn.
function ringIndex(r, dx, dz) {
  if (r === 0) return 0;
  if (dz === -r && dx < r) return dx + r;
  if (dx === r && dz < r) return 2 * r + dz + r;
  if (dz === r && dx > -r) return 4 * r + r - dx;
  return 6 * r + r - dz;
}

export function createRingOrder() {
  const held = new Set();
  // The columns holding some key, each in a slot: its place (xs, zs), its
  // keys and their count (ns). Slots of columns emptied are used again.
  const slotOf = new Map();
  let xs = new Int32Array(64);
  let zs = new Int32Array(64);
  let ns = new Int32Array(64);
  const keysOf = [];
  const free = [];
  let top = 0;
  // Without a centre keys come in the order they were added.
  let centre = null;
  let added = [];
  let head = 0;
  // Keys held in each ring around the centre; no ring below `low` holds
  // any, nor does ring `low` before column `from`.
  const counts = new Int32Array(LAST_RING + 1);
  let low = 0;
  let from = 0;

  const ringOf = (cx, cz) => Math.min(Math.max(Math.abs(cx - centre.cx), Math.abs(cz - centre.cz)), LAST_RING);

  function slotFor(cx, cz) {
    const column = packKey(cx, 0, cz);
    let slot = slotOf.get(column);
    if (slot !== undefined) return slot;
    slot = free.length > 0 ? free.pop() : top++;
    if (slot === xs.length) grow();
    xs[slot] = cx;
    zs[slot] = cz;
    keysOf[slot] = [];
    slotOf.set(column, slot);
    return slot;
  }

  function grow() {
    const wider = (a) => {
      const b = new Int32Array(a.length * 2);
      b.set(a);
      return b;
    };
    [xs, zs, ns] = [wider(xs), wider(zs), wider(ns)];
  }

  // cx, cz: the key's column, when the caller knows it.
  function add(k, cx, cz) {
    if (held.has(k)) return;
    held.add(k);
    if (cx === undefined) [cx, , cz] = unpackKey(k);
    const slot = slotFor(cx, cz);
    keysOf[slot].push(k);
    ns[slot]++;
    if (centre === null) {
      added.push(k);
      return;
    }
    const r = ringOf(cx, cz);
    counts[r]++;
    const at = r === LAST_RING ? 0 : ringIndex(r, cx - centre.cx, cz - centre.cz);
    if (r < low || (r === low && at < from)) [low, from] = [r, at];
  }

  function drop(k) {
    if (!held.delete(k)) return false;
    const [cx, , cz] = unpackKey(k);
    const column = packKey(cx, 0, cz);
    const slot = slotOf.get(column);
    const keys = keysOf[slot];
    keys.splice(keys.indexOf(k), 1);
    if (--ns[slot] === 0) {
      slotOf.delete(column);
      keysOf[slot] = null;
      free.push(slot);
    }
    if (centre !== null) counts[ringOf(cx, cz)]--;
    return true;
  }

  function take(k) {
    drop(k);
    return k;
  }

  const keysAt = (dx, dz) => {
    const slot = slotOf.get(packKey(centre.cx + dx, 0, centre.cz + dz));
    return slot === undefined ? undefined : keysOf[slot];
  };

  function takeNearest() {
    if (held.size === 0) return undefined;
    if (centre === null) return takeAdded(() => added[head++]);
    for (; low <= LAST_RING; low++, from = 0) {
      if (counts[low] === 0) continue;
      if (low === LAST_RING) return takeFar();
      for (const size = ringSize(low); from < size; from++) {
        const keys = keysAt(...ringColumn(low, from));
        if (keys) return take(keys[0]);
      }
    }
    return undefined;
  }

  function takeFarthest() {
    if (held.size === 0) return undefined;
    if (centre === null) return takeAdded(() => added.pop());
    for (let r = LAST_RING; r >= low; r--) {
      if (counts[r] === 0) continue;
      if (r === LAST_RING) return takeFar();
      for (let i = ringSize(r) - 1; i >= 0; i--) {
        const keys = keysAt(...ringColumn(r, i));
        if (keys) return take(keys.at(-1));
      }
    }
    return undefined;
  }

  // Any key of the last ring: columns so far out are only ever a few.
  function takeFar() {
    for (let slot = 0; slot < top; slot++) if (ns[slot] > 0 && ringOf(xs[slot], zs[slot]) === LAST_RING) return take(keysOf[slot][0]);
    return undefined;
  }

  function takeAdded(next) {
    while (head < added.length) {
      const k = next();
      if (held.has(k)) return take(k);
    }
    return undefined;
  }

  // A centre in another chunk counts the columns' keys by ring again.
  function recentre(cx, cz) {
    if (centre !== null && centre.cx === cx && centre.cz === cz) return;
    centre = { cx, cz };
    added = [];
    head = 0;
    counts.fill(0);
    for (let slot = 0; slot < top; slot++) {
      const n = ns[slot];
      if (n === 0) continue;
      const r = Math.max(Math.abs(xs[slot] - cx), Math.abs(zs[slot] - cz));
      counts[r < LAST_RING ? r : LAST_RING] += n;
    }
    low = 0;
    from = 0;
  }

  return {
    add,
    delete: drop,
    has: (k) => held.has(k),
    get size() {
      return held.size;
    },
    [Symbol.iterator]: () => held.values(),
    takeNearest,
    takeFarthest,
    recentre,
  };
}

// Chunk keys ordered by how far their column lies from a centre chunk,
// nearest ring of columns first (the square rings streaming fills). Keys are
// kept by column, with a count of keys per ring: taking the nearest walks
// the nearest ring that holds some from where the last take stopped, so
// adding, dropping and taking a key cost about the same however many are
// held. A move of the centre to another chunk only counts the columns
// again; no key is moved or sorted.
import { packKey, unpackKey } from '../world/chunks.js';

// Columns this many rings out or farther share one ring, walked as held.
const LAST_RING = 512;

// The i-th column of ring r (8r columns, 1 for ring 0) as dx, dz: the four
// sides in turn, each 2r long.
function ringColumn(r, i) {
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
  // Column key -> { cx, cz, keys } for the columns holding some key.
  const columns = new Map();
  // Without a centre keys come in the order they were added.
  let centre = null;
  let added = [];
  let head = 0;
  // Keys held in each ring around the centre; no ring below `low` holds
  // any, nor does ring `low` before column `from`.
  let counts = [];
  let low = 0;
  let from = 0;

  const ringOf = (cx, cz) => Math.min(Math.max(Math.abs(cx - centre.cx), Math.abs(cz - centre.cz)), LAST_RING);

  // cx, cz: the key's column, when the caller knows it.
  function add(k, cx, cz) {
    if (held.has(k)) return;
    held.add(k);
    if (cx === undefined) [cx, , cz] = unpackKey(k);
    const column = packKey(cx, 0, cz);
    const entry = columns.get(column);
    if (entry) entry.keys.push(k);
    else columns.set(column, { cx, cz, keys: [k] });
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
    const entry = columns.get(column);
    entry.keys.splice(entry.keys.indexOf(k), 1);
    if (entry.keys.length === 0) columns.delete(column);
    if (centre !== null) counts[ringOf(cx, cz)]--;
    return true;
  }

  function take(k) {
    drop(k);
    return k;
  }

  function takeNearest() {
    if (held.size === 0) return undefined;
    if (centre === null) return takeAdded(() => added[head++]);
    for (; low <= LAST_RING; low++, from = 0) {
      if (counts[low] === 0) continue;
      if (low === LAST_RING) return takeFar();
      const size = low === 0 ? 1 : 8 * low;
      for (; from < size; from++) {
        const [dx, dz] = ringColumn(low, from);
        const entry = columns.get(packKey(centre.cx + dx, 0, centre.cz + dz));
        if (entry) return take(entry.keys[0]);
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
      for (let i = (r === 0 ? 1 : 8 * r) - 1; i >= 0; i--) {
        const [dx, dz] = ringColumn(r, i);
        const entry = columns.get(packKey(centre.cx + dx, 0, centre.cz + dz));
        if (entry) return take(entry.keys.at(-1));
      }
    }
    return undefined;
  }

  // Any key of the last ring: columns so far out are only ever a few.
  function takeFar() {
    for (const { cx, cz, keys } of columns.values()) if (ringOf(cx, cz) === LAST_RING) return take(keys[0]);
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
    counts = new Array(LAST_RING + 1).fill(0);
    for (const entry of columns.values()) counts[ringOf(entry.cx, entry.cz)] += entry.keys.length;
    low = 0;
    from = 0;
  }

  function clear() {
    held.clear();
    columns.clear();
    added = [];
    head = 0;
    counts.fill(0);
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
    clear,
  };
}

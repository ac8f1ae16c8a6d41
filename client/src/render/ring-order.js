// Chunk keys ordered by how far their column lies from a centre chunk,
// nearest first. Keys sit in rings one chunk wide, each sorted only when it
// is first taken from, so adding, dropping and taking a key cost about the
// same however many are held; only a move of the centre to another chunk
// places them all again. A key dropped stays in its ring until it is
// passed over: dropping costs one map delete.
import { unpackKey } from '../world/chunks.js';

// Columns farther than this many chunks share the last ring, sorted whole.
const LAST_RING = 512;

// centre: { cx, cz } or null, which puts every key at distance 0, in the
// order added.
export function createRingOrder() {
  // Each key held, with its distance from the centre in chunks.
  const distance = new Map();
  let rings = [];
  let centre = null;
  // No ring below `low` holds a key; none above `high`.
  let low = 0;
  let high = -1;
  // Entries in the rings, dropped keys included.
  let entries = 0;

  // From the centre chunk's middle to the nearest point of the column.
  function distanceOf(k) {
    if (centre === null) return 0;
    const [cx, , cz] = unpackKey(k);
    const dx = Math.max(Math.abs(cx - centre.cx) - 0.5, 0);
    const dz = Math.max(Math.abs(cz - centre.cz) - 0.5, 0);
    return Math.sqrt(dx * dx + dz * dz);
  }

  const ringOf = (d) => Math.min(Math.floor(d), LAST_RING);
  const held = (k, r) => distance.has(k) && ringOf(distance.get(k)) === r;

  function place(k, d) {
    const r = ringOf(d);
    const ring = (rings[r] ??= { keys: [], next: 0, sorted: true });
    ring.keys.push(k);
    ring.sorted = false;
    entries++;
    if (r < low) low = r;
    if (r > high) high = r;
  }

  function add(k) {
    if (distance.has(k)) return;
    const d = distanceOf(k);
    distance.set(k, d);
    place(k, d);
    if (entries > 2 * distance.size + 1024) replaceAll();
  }

  // The ring's keys still held, nearest first; equal distances keep the
  // order they were added in.
  function sortRing(ring, r) {
    const keys = ring.keys.slice(ring.next).filter((k) => held(k, r));
    keys.sort((a, b) => distance.get(a) - distance.get(b));
    entries -= ring.keys.length - ring.next - keys.length;
    Object.assign(ring, { keys, next: 0, sorted: true });
  }

  function takeNearest() {
    for (; low <= high; low++) {
      const ring = rings[low];
      if (!ring) continue;
      if (!ring.sorted) sortRing(ring, low);
      while (ring.next < ring.keys.length) {
        const k = ring.keys[ring.next++];
        entries--;
        if (held(k, low)) {
          distance.delete(k);
          return k;
        }
      }
      rings[low] = undefined;
    }
    return undefined;
  }

  function takeFarthest() {
    for (; high >= low; high--) {
      const ring = rings[high];
      if (!ring) continue;
      if (!ring.sorted) sortRing(ring, high);
      while (ring.keys.length > ring.next) {
        const k = ring.keys.pop();
        entries--;
        if (held(k, high)) {
          distance.delete(k);
          return k;
        }
      }
      rings[high] = undefined;
    }
    return undefined;
  }

  function replaceAll() {
    rings = [];
    low = 0;
    high = -1;
    entries = 0;
    for (const k of distance.keys()) {
      const d = distanceOf(k);
      distance.set(k, d);
      place(k, d);
    }
  }

  // A centre in another chunk places every key again.
  function recentre(cx, cz) {
    if (centre !== null && centre.cx === cx && centre.cz === cz) return;
    centre = { cx, cz };
    replaceAll();
  }

  function clear() {
    distance.clear();
    replaceAll();
  }

  return {
    add,
    delete: (k) => distance.delete(k),
    has: (k) => distance.has(k),
    get size() {
      return distance.size;
    },
    [Symbol.iterator]: () => distance.keys(),
    takeNearest,
    takeFarthest,
    recentre,
    clear,
  };
}

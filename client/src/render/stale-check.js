// Whether a mesh still shows its cells: a mesh reads its own chunk and the
// cells across its borders, so it is stale once one of those chunks changed
// after its cells were read. The same reading decides when a chunk's change
// time may be forgotten.
import { packKey, unpackKey } from '../world/chunks.js';
import { bordersRead } from './mesher.js';

// The chunks whose meshes read chunk (cx, cy, cz): the reverse of bordersRead.
function readersOf(cx, cy, cz) {
  if (cy !== 0) return [];
  return [...bordersRead(cx, 0, cz), packKey(cx, -1, cz), packKey(cx, 1, cz)];
}

// builtAt: the store's clock when each shown mesh was made. inFlight(k):
// the store's clock when the cells of a job still out for chunk k were read,
// or undefined.
export function createStaleCheck({ store, builtAt, inFlight }) {
  const changedSince = (key, clock) => (store.changedAt.get(key) ?? 0) > clock;

  function unchangedSince(k, cx, cy, cz, clock) {
    if (changedSince(k, clock)) return false;
    for (const key of bordersRead(cx, cy, cz)) if (changedSince(key, clock)) return false;
    return true;
  }

  // A mesh is current when a rebuild would repeat it.
  function isCurrent(k, cx, cy, cz) {
    const built = builtAt.get(k);
    return built !== undefined && unchangedSince(k, cx, cy, cz, built);
  }

  // A chunk's change time is read for the meshes made or being made with
  // its cells. Once there are none, a mesh made later reads the cells as
  // they are, so a chunk long gone from sight needs none. A job still out
  // counts: its result is checked against the time when it comes back.
  function forgetChanges(k) {
    const reads = (key) => builtAt.has(key) || inFlight(key) !== undefined;
    if (reads(k)) return;
    const [cx, cy, cz] = unpackKey(k);
    if (readersOf(cx, cy, cz).some(reads)) return;
    store.changedAt.delete(k);
  }

  return { unchangedSince, isCurrent, forgetChanges };
}

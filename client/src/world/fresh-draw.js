// Newly generated chunk columns drawn: each new chunk, then its four
// neighbours with arrays, so that the faces they drew toward the missing
// chunk go.
import { packKey } from './chunks.js';
import { SIDES } from './sides.js';

// fresh: the new columns as x, z pairs. No block changes between these
// builds, so a chunk built several times would get the same mesh each time:
// only its last build in the sequence is made.
export function drawFresh(store, chunkMeshes, fresh) {
  const order = [];
  for (let i = 0; i < fresh.length; i += 2) {
    const x = fresh[i];
    const z = fresh[i + 1];
    order.push(x, z);
    for (let s = 0; s < SIDES.length; s += 2) {
      if (store.hasChunk(packKey(x + SIDES[s], 0, z + SIDES[s + 1]))) order.push(x + SIDES[s], z + SIDES[s + 1]);
    }
  }
  const last = new Set();
  const builds = [];
  for (let i = order.length - 2; i >= 0; i -= 2) {
    const k = packKey(order[i], 0, order[i + 1]);
    if (last.has(k)) continue;
    last.add(k);
    builds.push(order[i], order[i + 1]);
  }
  for (let i = builds.length - 2; i >= 0; i -= 2) chunkMeshes.refreshChunk(builds[i], 0, builds[i + 1]);
}

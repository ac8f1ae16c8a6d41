// Chunk streaming: keeps the square of chunk columns around the player
// generated and drawn. Columns are generated once and their blocks kept for
// the page's life; meshes that no view can show are released and come back
// through the rebuild queue (chunk-meshes.js).
import { packKey } from './chunks.js';
import { genChunk } from './terrain.js';

export const STREAMING = Object.freeze({ renderDistance: 6 });

// The four horizontal neighbours of a chunk as dx, dz, in building order.
const SIDES = [-1, 0, 1, 0, 0, -1, 0, 1];

export function createStreaming({ store, generator, chunkMeshes, renderDistance = STREAMING.renderDistance }) {
  const { CHW: W, CHD: D } = store.dims;
  const generated = new Set();
  const state = { renderDistance, generated, ensureAround };

  function ensureAround(px, pz) {
    const cx = Math.floor(px / W);
    const cz = Math.floor(pz / D);
    const r = state.renderDistance;
    const fresh = [];
    for (let x = cx - r; x <= cx + r; x++) {
      for (let z = cz - r; z <= cz + r; z++) {
        const k = packKey(x, 0, z);
        if (generated.has(k)) continue;
        generated.add(k);
        genChunk(generator, x, z);
        chunkMeshes.markGenerated(x, 0, z);
        fresh.push(x, z);
      }
    }
    if (fresh.length) drawFresh(fresh);
    chunkMeshes.releaseFar();
  }

  // Each new chunk is drawn, then its four neighbours with arrays, so that
  // the faces they drew toward the missing chunk go. No block changes between
  // these builds, so a chunk built several times would get the same mesh each
  // time: only its last build in the sequence is made.
  function drawFresh(fresh) {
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

  return state;
}

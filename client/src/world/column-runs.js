// The cells a column job writes outside its own chunk (the land above it,
// the tree cells beyond it), grouped by the chunk they fall in, so that the
// page takes each chunk's share in one go: a chunk that does not exist yet
// adopts it whole. One flat Int32Array of runs, each
//   cx, cy, cz, borders, n, then n entries (cell index << 8 | id),
// every cell once, as the writes in their order would leave it. borders:
// the faces of the chunk that some written cell lies on (BORDER bits), so
// the page queues the neighbours that writing each cell would queue.
import { packKey } from './chunk-keys.js';

export const RUN_HEAD = 5;
export const BORDER = Object.freeze({ west: 1, east: 2, north: 4, south: 8, below: 16, above: 32 });

// Collects cells for one column job at a time; reused from job to job.
export function createRuns({ CHW: W, CHH: H, CHD: D }) {
  const scratch = new Uint8Array(W * H * D);
  const chunks = new Map();

  // A cell at world (x, y, z), whole numbers.
  function add(x, y, z, id) {
    const lx = ((x % W) + W) % W;
    const ly = ((y % H) + H) % H;
    const lz = ((z % D) + D) % D;
    const cx = (x - lx) / W;
    const cy = (y - ly) / H;
    const cz = (z - lz) / D;
    const k = packKey(cx, cy, cz);
    let run = chunks.get(k);
    if (run === undefined) {
      run = { cx, cy, cz, borders: 0, cells: [] };
      chunks.set(k, run);
    }
    run.cells.push((ly * D + lz) * W + lx, id);
    run.borders |= (lx === 0 ? BORDER.west : 0) | (lx === W - 1 ? BORDER.east : 0) | (lz === 0 ? BORDER.north : 0) |
      (lz === D - 1 ? BORDER.south : 0) | (ly === 0 ? BORDER.below : 0) | (ly === H - 1 ? BORDER.above : 0);
  }

  // The runs of the cells added since the last take; grows(prev, id): whether
  // a later cell takes the place of an earlier one (null: it always does).
  function take(grows) {
    const out = [];
    for (const { cx, cy, cz, borders, cells } of chunks.values()) {
      const head = out.length;
      out.push(cx, cy, cz, borders, 0);
      for (let c = 0; c < cells.length; c += 2) {
        const i = cells[c];
        const prev = scratch[i];
        if (prev === 0) out.push(i);
        if (grows === null || grows(prev, cells[c + 1])) scratch[i] = cells[c + 1];
      }
      for (let e = head + RUN_HEAD; e < out.length; e++) {
        const i = out[e];
        out[e] = (i << 8) | scratch[i];
        scratch[i] = 0;
      }
      out[head + 4] = out.length - head - RUN_HEAD;
    }
    chunks.clear();
    return Int32Array.from(out);
  }

  return { add, take };
}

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
// The same as plain numbers: a job runs cold, and a first look into the
// table where no cell had gone before would throw its optimized code away.
const [WEST, EAST, NORTH, SOUTH, BELOW, ABOVE] = [1, 2, 4, 8, 16, 32];

// The cells of one column job at a time, column (cx, cz) set by
// beginRuns(); reused from job to job. The chunks beside the column and in
// the layers next to it get fixed slots; any other chunk a cell falls in is
// looked up by key. A plain record worked on by the functions below, so
// that every generator's runs share one optimized code.
export function createRuns({ CHW: W, CHH: H, CHD: D }) {
  return {
    W, H, D,
    scratch: new Uint8Array(W * H * D),
    // Slot (dy + 1) * 9 + (dx + 1) * 3 + dz + 1: the chunk (cx + dx, dy, cz + dz).
    // A run's cells are cells[0] to cells[n - 1]; the arrays keep their room
    // from job to job.
    slots: Array.from({ length: 27 }, () => ({ cx: 0, cy: 0, cz: 0, borders: 0, cells: [], n: 0 })),
    far: new Map(),
    baseX: 0,
    baseZ: 0,
    cellCount: 0,
  };
}

export function beginRuns(runs, cx, cz) {
  runs.baseX = cx;
  runs.baseZ = cz;
}

// A cell at (lx, y, lz) from the column chunk's corner, whole numbers.
export function addCell(runs, lx, y, lz, id) {
  const { W, H, D } = runs;
  const dx = lx < 0 ? -1 : lx >= W ? 1 : 0;
  const dy = y < 0 ? -1 : y >= H ? 1 : 0;
  const dz = lz < 0 ? -1 : lz >= D ? 1 : 0;
  const x = lx - dx * W;
  const ly = y - dy * H;
  const z = lz - dz * D;
  if (x < 0 || x >= W || ly < 0 || ly >= H || z < 0 || z >= D) {
    farCell(runs, lx, y, lz, id);
    return;
  }
  const run = runs.slots[(dy + 1) * 9 + (dx + 1) * 3 + dz + 1];
  if (run.n === 0) {
    run.cx = runs.baseX + dx;
    run.cy = dy;
    run.cz = runs.baseZ + dz;
    run.borders = 0;
  }
  runs.cellCount++;
  run.cells[run.n++] = (((ly * D + z) * W + x) << 8) | id;
  run.borders |= (x === 0 ? WEST : 0) | (x === W - 1 ? EAST : 0) | (z === 0 ? NORTH : 0) |
    (z === D - 1 ? SOUTH : 0) | (ly === 0 ? BELOW : 0) | (ly === H - 1 ? ABOVE : 0);
}

function farCell(runs, lx, y, lz, id) {
  const { W, H, D, far } = runs;
  const [cx, cy, cz] = [Math.floor(lx / W), Math.floor(y / H), Math.floor(lz / D)];
  const k = packKey(runs.baseX + cx, cy, runs.baseZ + cz);
  let run = far.get(k);
  if (run === undefined) {
    run = { cx: runs.baseX + cx, cy, cz: runs.baseZ + cz, borders: 0, cells: [], n: 0 };
    far.set(k, run);
  }
  const [x, ly, z] = [lx - cx * W, y - cy * H, lz - cz * D];
  runs.cellCount++;
  run.cells[run.n++] = (((ly * D + z) * W + x) << 8) | id;
  run.borders |= (x === 0 ? WEST : 0) | (x === W - 1 ? EAST : 0) | (z === 0 ? NORTH : 0) |
    (z === D - 1 ? SOUTH : 0) | (ly === 0 ? BELOW : 0) | (ly === H - 1 ? ABOVE : 0);
}

// The runs of the cells added since the last take; grows(prev, id): whether
// a later cell takes the place of an earlier one (null: it always does).
export function takeRuns(runs, grows) {
  const { slots, far } = runs;
  const out = new Int32Array((slots.length + far.size) * RUN_HEAD + runs.cellCount);
  let n = 0;
  for (let s = 0; s < slots.length; s++) n = writeRun(runs.scratch, out, n, slots[s], grows);
  for (const run of far.values()) n = writeRun(runs.scratch, out, n, run, grows);
  far.clear();
  runs.cellCount = 0;
  return out.subarray(0, n);
}

// Run `run` into out from n on, each cell once; returns the new end.
function writeRun(scratch, out, n, run, grows) {
  const { cells } = run;
  const count = run.n;
  if (count === 0) return n;
  const head = n;
  out[n] = run.cx;
  out[n + 1] = run.cy;
  out[n + 2] = run.cz;
  out[n + 3] = run.borders;
  n += RUN_HEAD;
  for (let c = 0; c < count; c++) {
    const i = cells[c] >>> 8;
    const id = cells[c] & 0xff;
    const prev = scratch[i];
    if (prev === 0) out[n++] = i;
    if (grows === null || grows(prev, id)) scratch[i] = id;
  }
  for (let e = head + RUN_HEAD; e < n; e++) {
    const i = out[e];
    out[e] = (i << 8) | scratch[i];
    scratch[i] = 0;
  }
  out[head + 4] = n - head - RUN_HEAD;
  run.n = 0;
  return n;
}

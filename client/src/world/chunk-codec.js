// The packed form of a chunk's cells: runs of equal ids in the array's own
// order (x fastest, then z, then y), so the stone below the land, the air
// above it and the sea are a few runs each, and the layers around the
// surface a run per stretch of one block along x.
//
// Measured on generated land (4 squares of 11 x 11 chunks for each of the
// seeds 0, 12345, 7, 424242 and -9001, on the main and the lite page's
// registries): runs as (id, length) byte pairs take 630 to 670 bytes a chunk
// (12 to 13 times smaller than its 8,192); a palette of 3 bits a cell,
// 3,080 (2.7 times); runs down the columns, 2,560 (3.2 times); the runs below,
// with the id and a short length in one byte, 325 to 336 (24 to 25 times).
//
// A run is one byte, the id in the high four bits and the length less one in
// the low four; a length of 16 or more has 15 there and the rest (length
// less 16) follows as a varint. An id above 14 has 15 in the high four bits
// and follows as a byte of its own, before any varint.
// The bytes are kept in a string of one-byte characters: a typed array
// costs about 180 bytes of its own beside its contents, a string about 16.

const ESCAPE = 15;
const SHORT = 15;
const VARINT_BITS = 7;
const MORE = 1 << VARINT_BITS;

// Room for the runs of any chunk of `cells` cells: at worst one cell a run,
// with an escaped id.
const scratchFor = (cells) => new Uint8Array(cells * 2 + 16);
let scratch = scratchFor(8192);

// The runs of `data` as a string, or null when they would take more than
// `most` bytes (the chunk is better kept as it is).
export function packCells(data, most = Infinity) {
  if (scratch.length < data.length * 2 + 16) scratch = scratchFor(data.length);
  const out = scratch;
  const limit = Math.min(most, out.length);
  let n = 0;
  for (let i = 0; i < data.length && n <= limit; ) {
    const id = data[i];
    let end = i + 1;
    while (end < data.length && data[end] === id) end++;
    const length = end - i;
    const head = length <= SHORT ? length - 1 : SHORT;
    if (id < ESCAPE) {
      out[n++] = (id << 4) | head;
    } else {
      out[n++] = (ESCAPE << 4) | head;
      out[n++] = id;
    }
    if (head === SHORT) {
      for (let rest = length - SHORT - 1; ; rest >>>= VARINT_BITS) {
        if (rest < MORE) {
          out[n++] = rest;
          break;
        }
        out[n++] = (rest & (MORE - 1)) | MORE;
      }
    }
    i = end;
  }
  return n > limit ? null : bytesToString(out, n);
}

// Short pieces, as a call takes only so many arguments.
function bytesToString(bytes, n) {
  const PIECE = 4096;
  let text = '';
  for (let i = 0; i < n; i += PIECE) text += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(n, i + PIECE)));
  return text;
}

// Reads the run at byte p of `runs` into `run` ({ id, length }) and returns
// where the next one starts.
function readRun(runs, p, run) {
  const head = runs.charCodeAt(p++);
  run.id = head >> 4;
  if (run.id === ESCAPE) run.id = runs.charCodeAt(p++);
  run.length = (head & SHORT) + 1;
  if (run.length > SHORT) {
    let rest = 0;
    for (let shift = 0; ; shift += VARINT_BITS) {
      const b = runs.charCodeAt(p++);
      rest |= (b & (MORE - 1)) << shift;
      if (b < MORE) break;
    }
    run.length = SHORT + 1 + rest;
  }
  return p;
}

const scratchRun = { id: 0, length: 0 };

// The id of cell i, read from the runs without unpacking them: a few
// hundred runs walked at most.
export function cellOfRuns(runs, i) {
  const run = scratchRun;
  let start = 0;
  for (let p = 0; p < runs.length; ) {
    p = readRun(runs, p, run);
    start += run.length;
    if (i < start) return run.id;
  }
  return 0;
}

// Writes the cells that `runs` holds into `target`, which it returns.
export function unpackCells(runs, target) {
  const run = scratchRun;
  let i = 0;
  for (let p = 0; p < runs.length; ) {
    p = readRun(runs, p, run);
    const { id, length } = run;
    if (length < 8) {
      for (const end = i + length; i < end; i++) target[i] = id;
    } else {
      target.fill(id, i, i + length);
      i += length;
    }
  }
  return target;
}

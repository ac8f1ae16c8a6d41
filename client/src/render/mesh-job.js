// The mesh job: one chunk's vertex arrays from the cells its build reads
// (mesher.js cellsRead). A pure function of its input, run in a worker or
// in place; the arrays come back in one fresh buffer (position, normal,
// colour, each `floats` long, one after the other) that a worker hands over
// without a copy, with the input's cells, for the next job to fill.
import { findGatheredFaces, floatsOf, gatherCells, writeFaces } from './mesher.js';

// Room for a job's cells: the chunk's own and its four sides'.
export const newJobCells = (m) => new Uint8Array(5 * m.own.length);

// input: { cells, keys, cx, cy, cz } (cellsRead); m: a mesher (createMesher)
// of the same dimensions and face tables as the page's.
export function meshJob(m, { cells, keys, cx, cy, cz }) {
  const size = m.own.length;
  const arrays = new Map(keys.map((k, i) => [k, cells.subarray((i + 1) * size, (i + 2) * size)]));
  gatherCells(m, (k) => arrays.get(k), cells.subarray(0, size), cx, cy, cz);
  const floats = floatsOf(findGatheredFaces(m));
  const buffer = new ArrayBuffer(floats * 12);
  const [position, normal, color] = vertexViews(buffer, floats);
  writeFaces(m, position, normal, color, cx, cy, cz);
  return { buffer, floats, cells };
}

// The three arrays of a job's buffer.
export const vertexViews = (buffer, floats) => [0, 1, 2].map((i) => new Float32Array(buffer, i * floats * 4, floats));

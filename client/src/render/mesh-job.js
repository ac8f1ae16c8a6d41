// The mesh job: one chunk's vertex arrays from the cells its build reads
// (mesher.js cellsRead). A pure function of its input, run in a worker or
// in place; the arrays come back in one fresh buffer (position, normal,
// colour, each `floats` long, one after the other) that a worker hands over
// without a copy.
import { fillPadded, findPaddedFaces, floatsOf, writeFaces } from './mesher.js';

// input: { own, around, cx, cy, cz } (cellsRead); m: a mesher (createMesher)
// of the same dimensions and face tables as the page's.
export function meshJob(m, { own, around, cx, cy, cz }) {
  const arrays = new Map();
  for (let i = 0; i < around.length; i += 2) arrays.set(around[i], around[i + 1]);
  fillPadded(m, (k) => arrays.get(k), own, cx, cy, cz);
  const floats = floatsOf(findPaddedFaces(m));
  const buffer = new ArrayBuffer(floats * 12);
  const [position, normal, color] = vertexViews(buffer, floats);
  writeFaces(m, position, normal, color, cx, cy, cz);
  return { buffer, floats };
}

// The three arrays of a job's buffer.
export const vertexViews = (buffer, floats) => [0, 1, 2].map((i) => new Float32Array(buffer, i * floats * 4, floats));

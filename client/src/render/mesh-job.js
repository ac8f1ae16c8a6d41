// The mesh job: one chunk's vertex arrays from the cells its build reads
// (mesher.js paddedCells). A pure function of its input, run in a worker or
// in place; the arrays come back in one fresh buffer (position, normal,
// colour, each `floats` long, one after the other) that a worker hands over
// without a copy.
import { findPaddedFaces, floatsOf, writeFaces } from './mesher.js';

// input: { padded, cx, cy, cz }; m: a mesher (createMesher) of the same
// dimensions and face tables as the one that filled `padded`.
export function meshJob(m, { padded, cx, cy, cz }) {
  m.padded.set(padded);
  const floats = floatsOf(findPaddedFaces(m));
  const buffer = new ArrayBuffer(floats * 12);
  const [position, normal, color] = vertexViews(buffer, floats);
  writeFaces(m, position, normal, color, cx, cy, cz);
  return { buffer, floats };
}

// The three arrays of a job's buffer.
export const vertexViews = (buffer, floats) => [0, 1, 2].map((i) => new Float32Array(buffer, i * floats * 4, floats));

// The jobs a worker runs, by kind: setup(state, message) takes what every
// job of the kind shares (sent once per world), run(state, input) returns
// { result, transfer }: the job's result and the buffers handed back with it.
import { createMesher } from '../render/mesher.js';
import { meshJob } from '../render/mesh-job.js';
import { columnTables, fillChunk } from '../world/terrain.js';

export const JOB_KINDS = {
  mesh: {
    setup: (state, { dims, tables }) => {
      state.mesher = createMesher(dims, tables);
    },
    run: (state, input) => {
      const result = meshJob(state.mesher, input);
      return { result, transfer: [result.buffer] };
    },
  },
  // A chunk column's terrain fill (terrain.js fillChunk); its trees are made
  // on the page, which holds the neighbours they reach into.
  column: {
    setup: (state, message) => {
      state.columns = columnTables(message);
    },
    run: (state, { cx, cz }) => {
      const cells = fillChunk(state.columns, cx, cz);
      return { result: { cells }, transfer: cells ? [cells.buffer] : [] };
    },
  },
};

// The jobs a worker runs, by kind: setup(state, message) takes what every
// job of the kind shares (sent once per world), run(state, input) returns
// { result, transfer }: the job's result and the buffers handed back with it.
import { createMesher, faceTables, paddedCells } from '../render/mesher.js';
import { meshJob } from '../render/mesh-job.js';
import { REGISTRY } from '../world/blocks.js';
import { CHUNK_DIMS } from '../world/chunks.js';
import { columnTables, fillChunk, terrainIds } from '../world/terrain.js';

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
  // Both jobs on `rounds` columns of land, thrown away: a fresh worker runs
  // its first jobs several times slower (measured: the first 20 meshes 4.6–
  // 6.3 ms each, after 60 about 1.1 ms), and the menus give it the time.
  warm: {
    setup: () => {},
    run: (state, { rounds }) => {
      const mesher = createMesher(CHUNK_DIMS, faceTables(REGISTRY));
      const columns = columnTables({ dims: CHUNK_DIMS, ids: terrainIds(REGISTRY) });
      for (let cx = 0; cx < rounds; cx++) {
        const cells = fillChunk(columns, cx, 0) ?? new Uint8Array(mesher.own.length);
        meshJob(mesher, { padded: paddedCells(mesher, () => undefined, cells, cx, 0, 0), cx, cy: 0, cz: 0 });
      }
      return { result: null, transfer: [] };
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

// The jobs a worker runs, by kind: setup(state, message) takes what every
// job of the kind shares (sent once per world), run(state, input) returns
// { result, transfer }: the job's result and the buffers handed back with it.
import { createMesher, faceTables } from '../render/mesher.js';
import { meshJob, newJobCells } from '../render/mesh-job.js';
import { REGISTRY } from '../world/blocks.js';
import { CHUNK_DIMS } from '../world/chunks.js';
import { columnTables, makeColumn, terrainIds } from '../world/terrain.js';

export const JOB_KINDS = {
  mesh: {
    setup: (state, { dims, tables }) => {
      state.mesher = createMesher(dims, tables);
    },
    run: (state, input) => {
      const result = meshJob(state.mesher, input);
      return { result, transfer: [result.buffer, result.cells.buffer] };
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
        const cells = newJobCells(mesher);
        const column = makeColumn(columns, cx, 0);
        if (column) cells.set(column.cells);
        meshJob(mesher, { cells, keys: [], cx, cy: 0, cz: 0 });
      }
      return { result: null, transfer: [] };
    },
  },
  // A chunk column with its trees (terrain.js makeColumn): what it writes
  // beyond its chunk comes back as lists, which the page, the holder of the
  // neighbours, writes. Null where the bulk fill does not cover the column.
  column: {
    setup: (state, message) => {
      state.columns = columnTables(message);
    },
    run: (state, { cx, cz }) => {
      const column = makeColumn(state.columns, cx, cz);
      return { result: { column }, transfer: column ? [column.cells.buffer, column.tops.buffer, column.spill.buffer] : [] };
    },
  },
};

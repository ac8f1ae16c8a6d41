// The jobs a worker runs, by kind: setup(state, message) takes what every
// job of the kind shares (sent once per world), run(state, input) returns
// { result, transfer }: the job's result and the buffers handed back with it.
import { createMesher } from '../render/mesher.js';
import { meshJob } from '../render/mesh-job.js';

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
};

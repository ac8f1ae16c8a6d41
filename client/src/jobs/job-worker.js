// A job worker's whole script: receive, run, hand the buffers back. The page
// bundles it as text and starts it from a Blob URL (setup-jobs.js).
import { JOB_KINDS } from './job-kinds.js';

const state = {};

self.onmessage = ({ data }) => {
  if (data.setup) {
    JOB_KINDS[data.setup].setup(state, data);
    return;
  }
  const { result, transfer } = JOB_KINDS[data.kind].run(state, data.input);
  self.postMessage({ id: data.id, result }, transfer);
};

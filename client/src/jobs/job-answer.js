// What a job worker does with one message: a setup is kept for the jobs of
// its kind; a job is run and answered with its result and the buffers to
// hand back. A job that throws is answered as failed, so that its worker
// lives on and only that job is done elsewhere.
import { JOB_KINDS } from './job-kinds.js';

// Null for a setup; otherwise { message, transfer } to post back.
export function answerJob(state, data, kinds = JOB_KINDS) {
  if (data.setup) {
    kinds[data.setup].setup(state, data);
    return null;
  }
  try {
    const { result, transfer } = kinds[data.kind].run(state, data.input);
    return { message: { id: data.id, result }, transfer };
  } catch {
    return { message: { id: data.id, failed: true }, transfer: [] };
  }
}

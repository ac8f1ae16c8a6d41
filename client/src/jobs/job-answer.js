// What a job worker does with one message: a setup is kept for the jobs of
// its kind; a batch of jobs is run, each answered with its result and the
// buffers to hand back. A job that throws is answered as failed, so that its
// worker lives on and only that job is done elsewhere.
import { JOB_KINDS } from './job-kinds.js';

// ms of work whose answers go back together at most: a batch's first answers
// do not wait for its last job, and the page refills the worker meanwhile.
export const ANSWER_EVERY_MS = 4;

// One job: { message, transfer }.
export function answerJob(state, data, kinds = JOB_KINDS) {
  try {
    const { result, transfer } = kinds[data.kind].run(state, data.input);
    return { message: { id: data.id, result }, transfer };
  } catch {
    return { message: { id: data.id, failed: true }, transfer: [] };
  }
}

// A setup, or a batch { jobs }: send(message, transfer) gets the answers as
// { answers }, those of ANSWER_EVERY_MS of work together.
export function answerMessage(state, data, send, { kinds = JOB_KINDS, now = () => performance.now() } = {}) {
  if (data.setup) {
    kinds[data.setup].setup(state, data);
    return;
  }
  let answers = [];
  let transfer = [];
  let since = now();
  for (const job of data.jobs) {
    const answer = answerJob(state, job, kinds);
    answers.push(answer.message);
    transfer = transfer.concat(answer.transfer);
    if (now() - since >= ANSWER_EVERY_MS) {
      send({ answers }, transfer);
      answers = [];
      transfer = [];
      since = now();
    }
  }
  if (answers.length > 0) send({ answers }, transfer);
}

// Job workers for Node, to give a real job pool (jobs/job-pool.js
// makeWorker): each runs the real job functions in this process, one job at
// a time, answering each `delayMs` after it starts on a simulated clock
// (sim-time.mjs), its messages passed through a structured clone with their
// buffers transferred, as between threads. A batch of jobs is run job by
// job, each answered when it is done. A test can make one die silently,
// fail with an error event, or throw in a job.
import { answerJob as ownAnswer } from '../src/jobs/job-answer.js';
import { JOB_KINDS } from '../src/jobs/job-kinds.js';

// time: sim-time.mjs. delayMs(kind): a job's time on a worker.
// answerJob(state, job, kinds): the worker script's handling of one job
// (jobs/job-answer.js); a tree whose workers do not catch a throwing job
// gives null, and the throw is then the worker's error event. A tree whose
// pool sends one job a message gets one answer a message back. kinds: the
// job functions. pageTime: the time the page takes over each answer (and
// error event) moves the clock (sim-time.mjs spend), as the page's own
// thread is busy meanwhile; real time, so off where a run must repeat.
// Returns { makeWorker, workers, answered }: every double made, in order,
// and the jobs each answered (by the double's index).
export function createWorkerDoubles({ time, delayMs = () => 2, answerJob = ownAnswer, kinds = JOB_KINDS, pageTime = false }) {
  // Runs the page's handler of a worker's message or error.
  const onPage = (handler, event) => {
    const t0 = performance.now();
    handler?.(event);
    if (pageTime) time.spend(performance.now() - t0);
  };
  const workers = [];
  const answered = [];

  function makeWorker() {
    const index = workers.length;
    const queue = [];
    const state = {};
    // Jobs that throw: the next job of a kind a test picked.
    const throwing = new Set();
    let running = false;
    const worker = {
      index,
      dead: false,
      terminatedAt: null,
      onmessage: null,
      onerror: null,
      postMessage(message, transfer = []) {
        if (worker.dead) return;
        const data = structuredClone(message, { transfer });
        if (data.jobs) queue.push(...data.jobs.map((job) => ({ ...job, batched: true })));
        else queue.push(data);
        pump();
      },
      terminate() {
        if (worker.terminatedAt === null) worker.terminatedAt = time.now();
        worker.dead = true;
      },
      // Stops answering, without a word.
      dieSilently() {
        worker.dead = true;
      },
      // Dies with an error event.
      fail() {
        worker.dead = true;
        onPage(worker.onerror, { preventDefault() {} });
      },
      throwInNext(kind) {
        throwing.add(kind);
      },
      queued: () => queue.length,
    };
    workers.push(worker);
    answered.push(0);

    // Setups take no time; a job takes its delay, then answers.
    function pump() {
      while (!running && queue.length > 0 && queue[0].setup) answer(queue.shift());
      if (running || queue.length === 0 || worker.dead) return;
      running = true;
      time.timers.set(() => {
        running = false;
        if (worker.dead) return;
        answer(queue.shift());
        pump();
      }, delayMs(queue[0].kind));
    }

    function answer(data) {
      if (data.setup) {
        kinds[data.setup].setup(state, data);
        return;
      }
      const jobKinds = throwing.delete(data.kind) ? { ...kinds, [data.kind]: { ...kinds[data.kind], run: throwJob } } : kinds;
      let reply;
      if (answerJob) reply = answerJob(state, data, jobKinds);
      else {
        try {
          reply = bareAnswer(state, data, jobKinds);
        } catch {
          worker.fail();
          return;
        }
      }
      if (!reply.message.failed) answered[index]++;
      const message = data.batched ? { answers: [reply.message] } : reply.message;
      onPage(worker.onmessage, { data: structuredClone(message, { transfer: reply.transfer }) });
    }

    return worker;
  }

  return { makeWorker, workers, answered };
}

function throwJob() {
  throw new Error('a job that throws');
}

// A worker script that lets a job's throw end it.
function bareAnswer(state, data, kinds) {
  const { result, transfer } = kinds[data.kind].run(state, data.input);
  return { message: { id: data.id, result }, transfer };
}

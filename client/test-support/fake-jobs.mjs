// A job pool for Node tests: the workers' own job functions (job-kinds.js),
// run when the test says, on inputs and results passed through a structured
// clone with their buffers transferred, as between threads.
import { JOB_KINDS } from '../src/jobs/job-kinds.js';
import { JOB_TAKEN } from '../src/jobs/job-pool.js';

export function createFakeJobs({ size = 1, perWorker = 2 } = {}) {
  const state = {};
  const held = [];
  const listeners = [];
  const pool = {
    size,
    broken: false,
    sent: 0,
    // The chunks of the mesh jobs posted, as "cx,cy,cz", in posting order.
    order: [],
    room: () => (pool.broken ? 0 : size * perWorker - held.length),
    post(kind, input, transfer, done, { beyondRoom = false } = {}) {
      if (pool.room() <= 0 && !beyondRoom) return false;
      held.push({ kind, input: structuredClone(input, { transfer }), done });
      pool.sent++;
      if (kind === 'mesh') pool.order.push(`${input.cx},${input.cy},${input.cz}`);
      return true;
    },
    broadcast(message) {
      JOB_KINDS[message.setup].setup(state, structuredClone(message));
    },
    idle: () => held.length === 0,
    onFree: (listener, { first = false } = {}) => (first ? listeners.unshift(listener) : listeners.push(listener)),
    terminate() {
      pool.broken = true;
    },
    held: () => held.length,
    // Runs and answers the first n held jobs, and whatever their answers let
    // the callers send in turn, until none is held; newestFirst: the last
    // held first, as workers that finish out of order.
    deliver(n = Infinity, { newestFirst = false } = {}) {
      for (let i = 0; i < n && held.length > 0; i++) {
        const { kind, input, done } = newestFirst ? held.pop() : held.shift();
        const { result, transfer } = JOB_KINDS[kind].run(state, input);
        done(structuredClone(result, { transfer }));
        for (const listener of listeners) listener();
      }
    },
    // The workers fail: every held job is taken back.
    fail() {
      pool.broken = true;
      for (const { done } of held.splice(0)) done(null, JOB_TAKEN);
    },
  };
  return pool;
}

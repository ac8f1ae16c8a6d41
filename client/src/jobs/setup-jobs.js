// The page's job workers. The worker's script is the page's own: the build
// bundles job-worker.js and puts its text here as JOB_WORKER_SOURCE, so the
// page stays one file. The workers start with the page, so that a world start
// does not wait for them to boot, and each world start takes them over.
import { createJobPool, workerCount } from './job-pool.js';

/* global JOB_WORKER_SOURCE */
const WORKER_SOURCE = typeof JOB_WORKER_SOURCE === 'string' ? JOB_WORKER_SOURCE : null;

let current = null;

// count: the number of workers, or null for one fewer than the cores; 0
// runs every job in place. Null when the page runs them in place. A pool
// taken over starts whole: a slot the last world lost gets a worker again.
export function setupJobs(win, count = null) {
  const size = count ?? workerCount(win.navigator);
  if (current && !current.broken && current.size === size) {
    current.reset();
    return current;
  }
  current?.terminate();
  current = createJobPool({ source: WORKER_SOURCE, count: size });
  return current;
}

// Columns each worker runs both jobs on when it starts (job-kinds.js warm).
const WARM_ROUNDS = 40;

// The page's workers, started before any world asks for them, and warmed.
export function startJobs(win) {
  current ??= createJobPool({ source: WORKER_SOURCE, count: workerCount(win.navigator) });
  for (let i = 0; i < (current?.size ?? 0); i++) current.post('warm', { rounds: WARM_ROUNDS }, [], () => {});
}

// The page's job workers for one world start. The worker's script is the
// page's own: the build bundles job-worker.js and puts its text here as
// JOB_WORKER_SOURCE, so the page stays one file.
import { createJobPool, workerCount } from './job-pool.js';

/* global JOB_WORKER_SOURCE */
const WORKER_SOURCE = typeof JOB_WORKER_SOURCE === 'string' ? JOB_WORKER_SOURCE : null;

let current = null;

// count: the number of workers, or null for one fewer than the cores; 0
// runs every job in place. Null when the page runs them in place.
export function setupJobs(win, count = null) {
  current?.terminate();
  current = createJobPool({ source: WORKER_SOURCE, count: count ?? workerCount(win.navigator) });
  return current;
}

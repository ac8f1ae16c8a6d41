// Workers that run pure jobs beside the frame (job-kinds.js). The page's
// thread keeps every store and stays its only writer; a worker receives a
// job's input, runs the job's function and hands its buffers back. A page
// that cannot start a worker gets no pool, and its callers run the same job
// functions in place.

// perWorker: jobs a worker holds at once. Its answers are taken between the
// page's frames, and on a slow machine the page's thread is busy for most
// of a second at a time: a worker that held only the next few jobs would
// idle until the page got to its answers (measured: 8 held took 53 s to
// bring back 514 chunks, 32 took 21 s). 32 inputs are about 350 KB. The
// rest wait on the page, where they can still be reordered or dropped.
export const JOBS = Object.freeze({ most: 16, perWorker: 32 });

// One worker fewer than the machine's cores, for the page's own thread, and
// at least one.
export function workerCount(nav = globalThis.navigator) {
  const cores = Number(nav?.hardwareConcurrency) || 1;
  return Math.max(1, Math.min(JOBS.most, cores - 1));
}

const makeWebWorker = (url) => new Worker(url);

// source: the worker's script text. makeWorker(url): a worker (tests give
// their own). Null when no worker can be made.
export function createJobPool({ source, count, makeWorker = makeWebWorker, perWorker = JOBS.perWorker }) {
  if (!source || count < 1) return null;
  const slots = [];
  let url = null;
  try {
    url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    for (let i = 0; i < count; i++) slots.push({ worker: makeWorker(url), busy: 0 });
  } catch {
    for (const { worker } of slots) worker.terminate();
    if (url) URL.revokeObjectURL(url);
    return null;
  }
  const pending = new Map();
  const freed = [];
  let nextId = 1;
  const pool = { size: count, broken: false, room, post, broadcast, idle, onFree, reset, terminate };

  for (const slot of slots) {
    slot.worker.onmessage = ({ data }) => finish(slot, data.id, data.result);
    slot.worker.onerror = (event) => {
      event?.preventDefault?.();
      fail();
    };
    slot.worker.onmessageerror = fail;
  }

  function room() {
    if (pool.broken) return 0;
    let free = 0;
    for (const slot of slots) free += perWorker - slot.busy;
    return free;
  }

  // Sends a job to the least busy worker; done(result) gets what the job
  // returned, or null when the workers failed. False when none has room,
  // unless beyondRoom (jobs whose number the caller bounds, and that would
  // not be reordered).
  function post(kind, input, transfer, done, { beyondRoom = false } = {}) {
    if (pool.broken) return false;
    let slot = slots[0];
    for (const s of slots) if (s.busy < slot.busy) slot = s;
    if (slot.busy >= perWorker && !beyondRoom) return false;
    const id = nextId++;
    slot.busy++;
    pending.set(id, { slot, done });
    slot.worker.postMessage({ id, kind, input }, transfer);
    return true;
  }

  // A message to every worker, before any job posted after it.
  function broadcast(message) {
    if (!pool.broken) for (const { worker } of slots) worker.postMessage(message);
  }

  function finish(slot, id, result) {
    const job = pending.get(id);
    if (!job) return;
    pending.delete(id);
    slot.busy--;
    job.done(result);
    for (const listener of freed) listener();
  }

  // A worker that fails (its script did not start, or a job threw) ends the
  // pool: every job it held is answered with null, and callers go on in place.
  function fail() {
    if (pool.broken) return;
    terminate();
    const jobs = [...pending.values()];
    pending.clear();
    for (const job of jobs) job.done(null);
  }

  function idle() {
    return pending.size === 0;
  }

  // listener() runs after each finished job, once its result is taken;
  // first: before the listeners already there.
  function onFree(listener, { first = false } = {}) {
    if (first) freed.unshift(listener);
    else freed.push(listener);
  }

  // The pool passes to a new owner (the next world start): the jobs still
  // out are answered to nobody, and the listeners go.
  function reset() {
    for (const job of pending.values()) job.done = () => {};
    freed.length = 0;
  }

  function terminate() {
    pool.broken = true;
    for (const { worker } of slots) worker.terminate();
    URL.revokeObjectURL(url);
  }

  return pool;
}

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
// silentMs: a worker that holds jobs and has answered none for this long is
// taken for dead (one can die without an error event): its jobs are taken
// back, answered with null, and its callers do them on the page's thread.
// A live worker answers a job in milliseconds, a slow machine's in tens.
// lookMs: how often the workers are looked at while they hold jobs.
export const JOBS = Object.freeze({ most: 16, perWorker: 32, silentMs: 5000, lookMs: 1000 });

// One worker fewer than the machine's cores, for the page's own thread, and
// at least one.
export function workerCount(nav = globalThis.navigator) {
  const cores = Number(nav?.hardwareConcurrency) || 1;
  return Math.max(1, Math.min(JOBS.most, cores - 1));
}

const makeWebWorker = (url) => new Worker(url);

// source: the worker's script text. makeWorker(url): a worker (tests give
// their own). clock(): ms; timers: { set(fn, ms), clear(id) }. Null when no
// worker can be made.
export function createJobPool({
  source, count, makeWorker = makeWebWorker, perWorker = JOBS.perWorker, limits = JOBS,
  clock = () => performance.now(), timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (id) => clearTimeout(id) },
}) {
  if (!source || count < 1) return null;
  const slots = [];
  let url = null;
  try {
    url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    for (let i = 0; i < count; i++) slots.push({ worker: makeWorker(url), busy: 0, heardAt: clock(), dead: false });
  } catch {
    for (const { worker } of slots) worker.terminate();
    if (url) URL.revokeObjectURL(url);
    return null;
  }
  const pending = new Map();
  const freed = [];
  let nextId = 1;
  // The look at the workers' silence, while some hold jobs: { timer, due }.
  const look = { timer: null, due: 0 };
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
    for (const slot of slots) if (!slot.dead) free += perWorker - slot.busy;
    return free;
  }

  // Sends a job to the least busy worker; done(result) gets what the job
  // returned, or null when the workers failed. False when none has room,
  // unless beyondRoom (jobs whose number the caller bounds, and that would
  // not be reordered).
  function post(kind, input, transfer, done, { beyondRoom = false } = {}) {
    if (pool.broken) return false;
    let slot = null;
    for (const s of slots) if (!s.dead && (slot === null || s.busy < slot.busy)) slot = s;
    if (slot.busy >= perWorker && !beyondRoom) return false;
    const id = nextId++;
    // Its silence counts from its first job, not from its last answer.
    if (slot.busy === 0) slot.heardAt = clock();
    slot.busy++;
    pending.set(id, { slot, done });
    slot.worker.postMessage({ id, kind, input }, transfer);
    lookLater();
    return true;
  }

  // A message to every worker, before any job posted after it.
  function broadcast(message) {
    if (!pool.broken) for (const { worker } of slots) worker.postMessage(message);
  }

  function finish(slot, id, result) {
    slot.heardAt = clock();
    const job = pending.get(id);
    if (!job || job.slot !== slot) return;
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

  function lookLater() {
    if (look.timer !== null || pool.broken) return;
    look.due = clock() + limits.lookMs;
    look.timer = timers.set(lookAtWorkers, limits.lookMs);
  }

  // Workers silent too long are let go. A look that comes far later than it
  // was due found the page's own thread stopped (a dialog, a suspended
  // tab), whose answers wait unread: their silence starts again.
  function lookAtWorkers() {
    look.timer = null;
    const now = clock();
    const pageStopped = now - look.due > limits.lookMs;
    for (const slot of slots) {
      if (slot.dead || slot.busy === 0) continue;
      if (pageStopped) slot.heardAt = now;
      else if (now - slot.heardAt > limits.silentMs) letGo(slot);
    }
    if (pending.size > 0) lookLater();
  }

  // A dead worker's jobs are answered with null; when none is left alive
  // the pool is broken.
  function letGo(slot) {
    slot.dead = true;
    slot.worker.terminate();
    if (slots.every((s) => s.dead)) {
      fail();
      return;
    }
    const jobs = [];
    for (const [id, job] of pending) {
      if (job.slot !== slot) continue;
      pending.delete(id);
      jobs.push(job);
    }
    slot.busy = 0;
    for (const job of jobs) job.done(null);
    for (const listener of freed) listener();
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
    if (look.timer !== null) timers.clear(look.timer);
    look.timer = null;
    for (const { worker } of slots) worker.terminate();
    URL.revokeObjectURL(url);
  }

  return pool;
}

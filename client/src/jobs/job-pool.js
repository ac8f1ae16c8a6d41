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
// taken for dead (one can die without an error event): it is ended, its
// jobs are taken back and a new worker takes its place. A live worker
// answers a job in milliseconds, a slow machine's in tens, a cold one's
// warm-up in well under a second.
// lookMs: how often the workers are looked at while they hold jobs.
// strikes: workers in a row that one slot may lose before answering a job;
// past that the slot stays empty (a page whose workers cannot run at all
// would otherwise start them for ever).
export const JOBS = Object.freeze({ most: 16, perWorker: 32, silentMs: 3000, lookMs: 500, strikes: 2 });

// Why a job came back without a result: its worker ended (the job may go to
// another), or the job itself threw there (it would throw on any worker).
export const JOB_TAKEN = 'taken';
export const JOB_THREW = 'threw';

// One worker fewer than the machine's cores, for the page's own thread, and
// at least one.
export function workerCount(nav = globalThis.navigator) {
  const cores = Number(nav?.hardwareConcurrency) || 1;
  return Math.max(1, Math.min(JOBS.most, cores - 1));
}

// Whether jobs can go to workers: a pool exists and one of its workers lives.
export const jobsUsable = (jobs) => jobs != null && !jobs.broken;

const makeWebWorker = (url) => new Worker(url);

// source: the worker's script text. makeWorker(url): a worker (tests give
// their own). clock(): ms; timers: { set(fn, ms), clear(id) }. soon(fn):
// runs fn once the current task's posts are all made (the jobs a task posts
// leave as one message a worker). Null when no worker can be made.
export function createJobPool({
  source, count, makeWorker = makeWebWorker, perWorker = JOBS.perWorker, limits = JOBS,
  clock = () => performance.now(), timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (id) => clearTimeout(id) },
  soon = (fn) => queueMicrotask(fn),
}) {
  if (!source || count < 1) return null;
  const slots = [];
  const pending = new Map();
  const freed = [];
  // The latest setup message of each kind, given again to a worker that
  // starts in a slot later.
  const setups = new Map();
  let nextId = 1;
  // The look at the workers' silence, while some hold jobs: { timer, due }.
  const look = { timer: null, due: 0 };
  const pool = { size: count, broken: false, room, post, broadcast, idle, onFree, reset, terminate };
  let sendDue = false;
  let url = null;
  try {
    url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    for (let i = 0; i < count; i++) {
      // outbox: the jobs posted to the worker and not sent yet, with their buffers.
      const slot = { worker: null, busy: 0, heardAt: 0, dead: true, strikes: 0, outbox: { jobs: [], transfer: [] } };
      slots.push(slot);
      startWorker(slot);
    }
  } catch {
    for (const { worker } of slots) worker?.terminate();
    if (url) URL.revokeObjectURL(url);
    return null;
  }

  // A worker's messages count only while it is its slot's: one that was
  // ended may still have answers on their way.
  function startWorker(slot) {
    const worker = makeWorker(url);
    Object.assign(slot, { worker, busy: 0, heardAt: clock(), dead: false, outbox: { jobs: [], transfer: [] } });
    worker.onmessage = ({ data }) => {
      if (slot.worker === worker) finish(slot, data.answers);
    };
    worker.onerror = (event) => {
      event?.preventDefault?.();
      if (slot.worker === worker) endWorker(slot);
    };
    worker.onmessageerror = () => {
      if (slot.worker === worker) endWorker(slot);
    };
    for (const message of setups.values()) worker.postMessage(message);
  }

  function room() {
    if (pool.broken) return 0;
    let free = 0;
    for (const slot of slots) if (!slot.dead) free += perWorker - slot.busy;
    return free;
  }

  // Sends a job to the least busy worker; done(result, why) gets what the
  // job returned, or null and JOB_TAKEN or JOB_THREW. False when none has
  // room, unless beyondRoom (jobs whose number the caller bounds, and that
  // would not be reordered).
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
    slot.outbox.jobs.push({ id, kind, input });
    for (const buffer of transfer) slot.outbox.transfer.push(buffer);
    if (!sendDue) {
      sendDue = true;
      soon(sendPosted);
    }
    lookLater();
    return true;
  }

  // The jobs posted since the last send, one message a worker.
  function sendPosted() {
    sendDue = false;
    if (pool.broken) return;
    for (const slot of slots) {
      const { jobs, transfer } = slot.outbox;
      if (slot.dead || jobs.length === 0) continue;
      slot.outbox = { jobs: [], transfer: [] };
      slot.worker.postMessage({ jobs }, transfer);
    }
  }

  // A setup message to every worker, before any job posted after it, and to
  // every worker started later.
  function broadcast(message) {
    if (pool.broken) return;
    sendPosted();
    setups.set(message.setup, message);
    for (const slot of slots) if (!slot.dead) slot.worker.postMessage(message);
  }

  // A worker's answers to jobs of one batch or more; the listeners run once
  // they are all taken. A caller that throws on its answer keeps none of the
  // others from theirs.
  function finish(slot, answers) {
    slot.heardAt = clock();
    slot.strikes = 0;
    let thrown = null;
    for (const { id, result, failed = false } of answers) {
      const job = pending.get(id);
      if (!job || job.slot !== slot) continue;
      pending.delete(id);
      slot.busy--;
      try {
        job.done(failed ? null : result, failed ? JOB_THREW : undefined);
      } catch (error) {
        thrown ??= error;
      }
    }
    for (const listener of freed) listener();
    if (thrown) throw thrown;
  }

  function lookLater() {
    if (look.timer !== null || pool.broken) return;
    look.due = clock() + limits.lookMs;
    look.timer = timers.set(lookAtWorkers, limits.lookMs);
  }

  // Workers silent too long are ended. A look that comes far later than it
  // was due found the page's own thread stopped (a dialog, a suspended
  // tab), whose answers wait unread: their silence starts again.
  function lookAtWorkers() {
    look.timer = null;
    const now = clock();
    const pageStopped = now - look.due > limits.lookMs;
    for (const slot of slots) {
      if (slot.dead || slot.busy === 0) continue;
      if (pageStopped) slot.heardAt = now;
      else if (now - slot.heardAt > limits.silentMs) endWorker(slot);
    }
    if (pending.size > 0) lookLater();
  }

  // A worker that died, errs or stays silent ends alone: a new one takes its
  // slot (unless the slot has struck out), and its jobs are answered with
  // null, for their callers to post again or do in place. With no worker
  // left the pool is broken.
  function endWorker(slot) {
    if (pool.broken) return;
    slot.worker.terminate();
    slot.dead = true;
    slot.strikes++;
    if (slot.strikes <= limits.strikes) restart(slot);
    const jobs = [];
    for (const [id, job] of pending) {
      if (job.slot !== slot) continue;
      pending.delete(id);
      jobs.push(job);
    }
    slot.busy = 0;
    if (slots.every((s) => s.dead)) terminate();
    for (const job of jobs) job.done(null, JOB_TAKEN);
    for (const listener of freed) listener();
  }

  function restart(slot) {
    try {
      startWorker(slot);
    } catch {
      slot.dead = true;
    }
  }

  function idle() {
    return pending.size === 0;
  }

  // listener() runs after each answer message, once its results are taken;
  // first: before the listeners already there.
  function onFree(listener, { first = false } = {}) {
    if (first) freed.unshift(listener);
    else freed.push(listener);
  }

  // The pool passes to a new owner (the next world start), whole: the jobs
  // still out are answered to nobody, the listeners go, and a slot left
  // empty gets a worker again.
  function reset() {
    for (const job of pending.values()) job.done = () => {};
    freed.length = 0;
    for (const slot of slots) {
      if (!slot.dead || pool.broken) continue;
      slot.strikes = 0;
      restart(slot);
    }
    if (!pool.broken && slots.every((s) => s.dead)) terminate();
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

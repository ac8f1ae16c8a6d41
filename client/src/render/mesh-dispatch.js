// Meshes made by the job workers: the chunks waiting to be sent and the
// order they leave in, the jobs out, and which result is stale when it
// comes back. A chunk is waiting or out at most once, and a
// result whose entry is gone is dropped.
import { jobsUsable, JOB_TAKEN } from '../jobs/job-pool.js';
import { packKey } from '../world/chunks.js';
import { createLateJobs } from './late-jobs.js';
import { newJobCells, vertexViews } from './mesh-job.js';
import { cellsRead } from './mesher.js';
import { createRingOrder } from './ring-order.js';

// A mesh reads its chunk and the four beside it, and a column's trees write
// into the columns around it: a column within this many of the chunk's may
// still change what the mesh reads.
const COLUMN_REACH = 2;

// Jobs' cells kept for the next jobs at most.
const SPARE_CELLS = 16;

// Times a mesh job is sent again after its worker ended before it is built
// here: a job that ends every worker it goes to must not go round them.
const SEND_AGAIN = 1;

// jobs: the page's job workers (jobs/job-pool.js). sceneMeshes: scene-meshes.js.
// stale: stale-check.js's unchangedSince. place: the joined build in place
// (buildKey), which forgets the chunk's job. ask: what streaming and sight
// say, read when needed: columnPending(cx, cz), mayShowNow(cx, cz),
// inSquare(cx, cz). now(): ms.
export function createMeshDispatch({ store, jobs, mesher, tables, sceneMeshes, unchangedSince, buildInPlace, ask, now }) {
  // Chunks to send when a worker has room, with the time they were asked
  // for: { cx, cy, cz, askedAt }. inFlight: those sent, with the store's
  // clock when their cells were copied out (sentAt).
  const waiting = new Map();
  const inFlight = new Map();
  // The waiting chunks in their sending order: those without a mesh first
  // (they are missing from the picture; the others show their last mesh
  // meanwhile), nearest to the eye first. parked: waiting chunks next to a
  // column that a worker is still filling, by their own column; their mesh
  // would be made again when it comes.
  const missing = createRingOrder();
  const rebuilds = createRingOrder();
  const parked = new Map();
  const late = createLateJobs({ now });
  // Jobs' cells that came back, filled again by the next jobs: fresh memory
  // costs a page fault per page on first use, a copy into used memory none.
  const spareCells = [];
  const useJobs = () => jobsUsable(jobs);

  if (jobs) {
    jobs.broadcast({ setup: 'mesh', dims: store.dims, tables });
    jobs.onFree(sendWaiting);
  }

  const pendingAsk = (k) => waiting.get(k) ?? inFlight.get(k);

  // A build of chunk k, as asked now: sent when a worker has room. A job
  // already out stands unless what it read changed since.
  function sendLater(k, cx, cy, cz) {
    const sent = inFlight.get(k);
    if (sent) {
      if (unchangedSince(k, cx, cy, cz, sent.sentAt)) return;
      inFlight.delete(k);
    }
    if (!waiting.has(k)) wait(k, sent ?? newAsk(k, cx, cy, cz));
    sendWaiting();
  }

  function newAsk(k, cx, cy, cz) {
    const entry = { cx, cy, cz, askedAt: now(), tries: 0 };
    late.asked(k, entry.askedAt);
    return entry;
  }

  // entry keeps the time of the first ask when a stale result is sent again.
  function wait(k, { cx, cy, cz, askedAt, tries }) {
    waiting.set(k, { cx, cy, cz, askedAt, tries });
    (sceneMeshes.meshes.has(k) ? rebuilds : missing).add(k);
  }

  // Drops chunk k's ask: built in place, or released.
  function forget(k) {
    waiting.delete(k);
    inFlight.delete(k);
    missing.delete(k);
    rebuilds.delete(k);
    late.done(k);
  }

  // Fills the workers' room in sending order: the cells are copied out when
  // the job leaves, so it reads them as they stand then.
  function sendWaiting() {
    if (jobs?.broken && waiting.size > 0) buildWithoutJobs();
    while (waiting.size > 0 && useJobs() && jobs.room() > 0) {
      const k = nextSendable(takeNearest);
      if (k === undefined) return;
      const entry = waiting.get(k);
      waiting.delete(k);
      send(k, entry);
    }
  }

  const takeNearest = () => missing.takeNearest() ?? rebuilds.takeNearest();
  const takeFarthest = () => rebuilds.takeFarthest() ?? missing.takeFarthest();

  // The next waiting chunk `take` gives that no pending column holds back.
  function nextSendable(take) {
    for (let k = take(); k !== undefined; k = take()) {
      const entry = waiting.get(k);
      if (!entry) continue;
      if (!nearPendingColumn(entry.cx, entry.cz)) return k;
      park(k, entry);
    }
    return undefined;
  }

  function nearPendingColumn(cx, cz) {
    for (let x = cx - COLUMN_REACH; x <= cx + COLUMN_REACH; x++) {
      for (let z = cz - COLUMN_REACH; z <= cz + COLUMN_REACH; z++) if (ask.columnPending(x, z)) return true;
    }
    return false;
  }

  function park(k, { cx, cz }) {
    const column = packKey(cx, 0, cz);
    const keys = parked.get(column);
    if (keys) keys.push(k);
    else parked.set(column, [k]);
  }

  // Column (cx, cz) is in: the chunks parked near it take their place again.
  function columnCame(cx, cz) {
    if (parked.size === 0) return;
    for (let x = cx - COLUMN_REACH; x <= cx + COLUMN_REACH; x++) {
      for (let z = cz - COLUMN_REACH; z <= cz + COLUMN_REACH; z++) unpark(packKey(x, 0, z));
    }
  }

  function unpark(column) {
    const keys = parked.get(column);
    if (!keys) return;
    parked.delete(column);
    for (const k of keys) if (waiting.has(k)) (sceneMeshes.meshes.has(k) ? rebuilds : missing).add(k);
  }

  function unparkAll() {
    for (const column of [...parked.keys()]) unpark(column);
  }

  function send(k, entry) {
    const { cx, cy, cz } = entry;
    const data = store.cells(k, mesher.own);
    if (!data) {
      late.done(k);
      sceneMeshes.remove(k);
      return;
    }
    const cells = spareCells.pop() ?? newJobCells(mesher);
    const keys = cellsRead(mesher, store.cells, data, cx, cy, cz, cells);
    const sent = { ...entry, sentAt: store.clock };
    inFlight.set(k, sent);
    jobs.post('mesh', { cells, keys, cx, cy, cz }, [cells.buffer], (result, why) => arrive(k, sent, result, why));
  }

  // A result is shown only when nothing it was made from changed since its
  // cells were copied out; otherwise the chunk is sent again, as first
  // asked. A job taken back from a worker that ended is sent again, once,
  // to a live worker; one that threw, or was taken back again, is built here.
  function arrive(k, sent, result, why) {
    if (result && spareCells.length < SPARE_CELLS) spareCells.push(result.cells);
    if (inFlight.get(k) !== sent) return;
    inFlight.delete(k);
    const { cx, cy, cz, sentAt } = sent;
    if (result === null && (why !== JOB_TAKEN || sent.tries >= SEND_AGAIN)) {
      buildInPlace(k, cx, cy, cz);
      return;
    }
    if (result === null || !unchangedSince(k, cx, cy, cz, sentAt)) {
      wait(k, { ...sent, tries: sent.tries + (result === null ? 1 : 0) });
      sendWaiting();
      return;
    }
    late.done(k);
    sceneMeshes.stats.jobs++;
    sceneMeshes.place(k, cx, cy, cz, vertexViews(result.buffer, result.floats), result.floats, true, sentAt);
  }

  // Workers that all failed leave their chunks to this thread: those the
  // view may show are built at once (the first frame, which most such
  // failures precede, shows the world whole), the rest go in the queue. A
  // worker let go while others live leaves its jobs to them.
  function buildWithoutJobs() {
    const left = [...waiting];
    for (const [k] of left) forget(k);
    parked.clear();
    for (const [k, { cx, cy, cz }] of left) {
      if (ask.mayShowNow(cx, cz)) buildInPlace(k, cx, cy, cz);
      else store.toBuild.add(k);
    }
  }

  // Builds waiting chunks in place for about `ms`, those the workers would
  // take last first: a thread that only waits for the workers (the first
  // frame's) lends them a hand. True when some were built.
  function helpWorkers(ms, clock = performance) {
    if (waiting.size === 0) return false;
    const end = clock.now() + ms;
    let built = false;
    while (clock.now() < end) {
      const k = nextSendable(takeFarthest);
      if (k === undefined) break;
      const { cx, cy, cz } = waiting.get(k);
      buildInPlace(k, cx, cy, cz);
      built = true;
    }
    return built;
  }

  // Chunks of the square without a mesh that the view may show, asked for
  // LATE_AFTER_MS ago or more and still out, are built in place. Chunks
  // beyond the square (made ahead of the player) come when they come. Only
  // the asks that turned late are looked at, and all late ones again when
  // the square or the sight moved (`moved`).
  function buildLate(moved) {
    const turned = late.turnedLate((k, askedAt) => pendingAsk(k)?.askedAt === askedAt);
    for (const k of moved ? [...late.late] : turned) {
      const entry = pendingAsk(k);
      if (!entry) late.done(k);
      else if (!sceneMeshes.meshes.has(k) && ask.inSquare(entry.cx, entry.cz) && ask.mayShowNow(entry.cx, entry.cz)) {
        buildInPlace(k, entry.cx, entry.cy, entry.cz);
      }
    }
  }

  // The eye entered another chunk, or what can be seen changed: the order
  // follows it, and chunks that left sight are let go.
  function recentre(cx, cz) {
    letGoUnseen();
    missing.recentre(cx, cz);
    rebuilds.recentre(cx, cz);
    unparkAll();
  }

  // Waiting chunks that the view cannot show go back to the store's rebuild
  // path, which releases those no view can show (they come back with their
  // column when it is seen again) and queues the others.
  function letGoUnseen() {
    const unseen = [];
    for (const [k, { cx, cz }] of waiting) if (!ask.mayShowNow(cx, cz)) unseen.push(k, cx, cz);
    for (let i = 0; i < unseen.length; i += 3) store.hooks.queue(unseen[i], unseen[i + 1], unseen[i + 2]);
  }

  // No mesh waits for a worker.
  const settled = () => waiting.size === 0 && inFlight.size === 0;

  return {
    waiting,
    inFlight,
    useJobs,
    isPending: (k) => waiting.has(k) || inFlight.has(k),
    sentAt: (k) => inFlight.get(k)?.sentAt,
    sendLater,
    sendWaiting,
    forget,
    helpWorkers,
    buildLate,
    columnCame,
    recentre,
    settled,
  };
}

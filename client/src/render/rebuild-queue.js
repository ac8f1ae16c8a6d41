// The rebuild queue's frame: how many chunks a frame builds or sends, and in
// which order. The player's own edits first, then the ground under the
// player, then the chunks that came back into sight, nearest first, then the
// queue in its order.
import { unpackKey } from '../world/chunks.js';
import { takeUnderPlayer } from './under-player.js';

// With job workers, a frame leaves chunks in the queue, in its order, while
// this many already wait for a worker: however many come back at once, the
// jobs' own lists stay short, and the frame's work with them. A tick before
// the first frame sends all it takes: the first frame waits for them.
const WAITING_AT_MOST = 256;

// refresh(cx, cy, cz, now): chunk-meshes.js refreshChunk. ask: the square,
// as streaming sets it. urgent: the chunks that setBlock
// changed since the last frame.
export function createRebuildQueue({ store, release, sceneMeshes, dispatch, refresh, ask, poolSettings, urgent }) {
  const { toBuild } = store;
  // What buildLate last looked from: the square's place and whether the
  // sight moved since.
  const lastLook = { square: '', sightMoved: false };

  function takeQueued(k, cx, cy, cz, now = false) {
    toBuild.delete(k);
    release.returning.delete(k);
    refresh(cx, cy, cz, now);
  }

  // The edits since the last frame, built in place before anything else.
  function buildEdited(limit) {
    let built = 0;
    for (const k of urgent) {
      if (built < limit && toBuild.has(k)) {
        takeQueued(k, ...unpackKey(k), true);
        built++;
      }
    }
    urgent.clear();
    return built;
  }

  function buildUnderPlayer() {
    const { square } = ask;
    if (square === null) return 0;
    let built = 0;
    const waits = (k) => toBuild.has(k) || release.returning.has(k) || dispatch.isPending(k);
    takeUnderPlayer({ square, hasMesh: (k) => sceneMeshes.meshes.has(k), waits }, (k, cx, cy, cz) => {
      takeQueued(k, cx, cy, cz, true);
      built++;
    });
    return built;
  }

  // The late jobs are all looked at again when the square or the sight moved.
  function lookedFromElsewhere() {
    const { square } = ask;
    const at = square === null ? '' : `${square.cx},${square.cz},${square.r}`;
    const moved = at !== lastLook.square || lastLook.sightMoved;
    Object.assign(lastLook, { square: at, sightMoved: false });
    return moved;
  }

  // The returned chunks that go first this frame, at most `limit`.
  function nearestReturning(limit) {
    const first = [];
    if (!release.nearestFirst) return first;
    while (first.length < limit) {
      const k = release.returning.takeNearest();
      if (k === undefined) break;
      first.push(k);
    }
    return first;
  }

  // inFrame: false for a tick before the first frame, which leaves the
  // workers their time.
  function remeshTick(limit, inFrame = true) {
    const moved = lookedFromElsewhere();
    if (inFrame && !dispatch.settled()) dispatch.buildLate(moved);
    const under = inFrame ? buildUnderPlayer() : 0;
    const edited = urgent.size > 0 ? buildEdited(limit) : 0;
    limit -= edited + under;
    if (inFrame && dispatch.useJobs()) limit = Math.min(limit, WAITING_AT_MOST - dispatch.waiting.size);
    const first = nearestReturning(limit);
    for (const k of first) takeQueued(k, ...unpackKey(k));
    const taken = [];
    for (const k of toBuild) {
      if (first.length + taken.length >= limit) break;
      const [cx, cy, cz] = unpackKey(k);
      refresh(cx, cy, cz);
      taken.push(k);
    }
    for (const k of taken) {
      toBuild.delete(k);
      release.returning.delete(k);
    }
    // A frame with rebuild budget to spare makes a spare buffer or two.
    if (toBuild.size === 0) sceneMeshes.pool.topUp(poolSettings.perQuietFrame);
    dispatch.sendWaiting();
  }

  // A change of what can be seen that comes from outside the frame loop (a
  // preset chosen in the pause menu, where the loop builds nothing): the
  // returned chunks that the picture can show are built at once rather than
  // when play resumes. Run after the release's check.
  function takeReturnedInSight(mayShowNow) {
    for (const k of [...release.returning]) {
      const [cx, cy, cz] = unpackKey(k);
      if (mayShowNow(cx, cz)) takeQueued(k, cx, cy, cz);
    }
    dispatch.sendWaiting();
  }

  return { remeshTick, takeReturnedInSight, sightMoved: () => { lastLook.sightMoved = true; } };
}

// What can be seen: meshes that no view can show are released (their blocks
// stay), and come back through the rebuild queue, column by column, when
// their column comes into sight again.
import { packKey, unpackKey } from '../world/chunks.js';
import { inSquare } from '../world/square.js';
import { mayShow } from './fog-bound.js';
import { createRingOrder, ringColumn, ringSize } from './ring-order.js';
import { UNDER_PLAYER } from './under-player.js';

// Released columns are also kept by square blocks of this many columns a
// side, so that a look for those in sight passes over empty land a block at
// a time.
const BLOCK = 8;

// sight(): what can be seen from where (fog-bound.js viewSight), or null
// while nothing is drawn, which releases nothing. square(): the columns
// streaming keeps generated ({ cx, cz, r }), or null for no such bound.
// settings: RELEASE (chunk-meshes.js). forget(k): drops the chunk's job.
// onRelease(k): told of each chunk whose mesh is released. onMoved(seen):
// the eye entered another chunk or what can be seen changed.
export function createSightRelease({ store, sceneMeshes, sight, square = () => null, settings, forget, onRelease, onMoved }) {
  const { CHW: W, CHD: D } = store.dims;
  // The state: the square bound (settings.square; null for none), the
  // sight the last check used, the keys whose meshes are released (has and
  // size; read from byColumn), the same keys by their column (cy = 0) for
  // the return, and the keys that came back, or that the player's own edits
  // queued, and wait in the queue to be built first, nearest to the eye's
  // chunk first.
  const release = {
    enabled: settings.enabled,
    square: settings.square ?? null,
    nearestFirst: settings.nearestFirst ?? true,
    bound: settings.bound,
    seen: null,
    released: { has: releasedKey, size: 0 },
    byColumn: new Map(),
    byBlock: new Map(),
    returning: createRingOrder(),
    releases: 0,
    returns: 0,
  };

  // Past the square nothing new is generated: a chunk there shows only what
  // the player left behind, and keeping those would let a flight hold ever
  // more meshes. The ring the workers make ahead counts as in it.
  const nearSquare = (cx, cz, extra) => {
    const at = release.seen?.square;
    const bound = release.square;
    return !bound || !at || inSquare(at, cx, cz, bound.ahead + extra);
  };
  const mayShowChunk = (cx, cz, extra, squareExtra = 0) =>
    nearSquare(cx, cz, squareExtra) && mayShow(release.seen, cx * W, cz * D, (cx + 1) * W, (cz + 1) * D, extra);
  // Whether the chunk may show now: anything may while nothing is drawn.
  const mayShowNow = (cx, cz) => !release.seen || mayShowChunk(cx, cz, 0);
  // A set of the released keys of its own would be one more table of
  // thousands to grow at once in the middle of a release.
  function isReleased(k, cx, cz) {
    const keys = release.byColumn.get(packKey(cx, 0, cz));
    return keys === k || (Array.isArray(keys) && keys.includes(k));
  }

  function releasedKey(k) {
    const [cx, , cz] = unpackKey(k);
    return isReleased(k, cx, cz);
  }

  // Whether the chunk's mesh is kept: beyond this it is released.
  const keeps = (cx, cz) => mayShowChunk(cx, cz, release.bound.margin + release.bound.hysteresis, release.square?.hysteresis ?? 0);

  // The chunk leaves every list that would build it: its blocks keep its
  // edits until it comes back, and nothing it left behind takes a place in
  // a frame's budget or in the returns that may wait.
  function releaseChunk(k, cx, cz) {
    sceneMeshes.forget(k);
    forget(k);
    store.toBuild.delete(k);
    release.returning.delete(k);
    release.released.size++;
    // A column's one released key is kept as it is, more in an array: a long
    // flight leaves thousands of columns behind, most with one chunk.
    const column = packKey(cx, 0, cz);
    const keys = release.byColumn.get(column);
    if (keys === undefined) {
      release.byColumn.set(column, k);
      blockOf(cx, cz, true).add(column);
    } else if (Array.isArray(keys)) keys.push(k);
    else release.byColumn.set(column, [keys, k]);
    release.releases++;
    onRelease(k);
  }

  // An edit's rebuild (the store's queue hook). A chunk that no view can show
  // waits with the released ones for its column to come into sight, so a
  // flood of far edits takes nothing from the frames' budget; one that does
  // not exist has nothing to build.
  function queue(k, cx, cz) {
    if (!release.seen || keeps(cx, cz)) store.toBuild.add(k);
    else if (!isReleased(k, cx, cz) && store.hasChunk(k)) releaseChunk(k, cx, cz);
  }

  // The player's own edit goes ahead of whatever else waits (a flood of
  // received edits in sight), so the next frame shows it.
  function queueOwn(k) {
    store.toBuild.add(k);
    release.returning.add(k);
  }

  const blockKey = (cx, cz) => packKey(Math.floor(cx / BLOCK), 0, Math.floor(cz / BLOCK));

  // The released columns of column (cx, cz)'s block, as column keys; `make`
  // makes the set when there is none.
  function blockOf(cx, cz, make = false) {
    const block = blockKey(cx, cz);
    let columns = release.byBlock.get(block);
    if (columns === undefined && make) release.byBlock.set(block, (columns = new Set()));
    return columns;
  }

  // The column's released chunks go back through the rebuild queue. Returns
  // how many.
  function returnColumn(column) {
    const keys = release.byColumn.get(column);
    if (keys === undefined) return 0;
    release.byColumn.delete(column);
    const [cx, , cz] = unpackKey(column);
    const block = blockOf(cx, cz);
    block.delete(column);
    if (block.size === 0) release.byBlock.delete(blockKey(cx, cz));
    const list = Array.isArray(keys) ? keys : [keys];
    for (const k of list) {
      release.released.size--;
      sceneMeshes.builtAt.delete(k);
      store.toBuild.add(k);
      release.returning.add(k, cx, cz);
      release.returns++;
    }
    return list.length;
  }

  const sameSquare = (a, b) => a === b || (a !== null && b !== null && a.cx === b.cx && a.cz === b.cz && a.r === b.r);
  const sameSight = (a, b) =>
    a && b && a.reach === b.reach &&
    Math.floor(a.x / W) === Math.floor(b.x / W) && Math.floor(a.z / D) === Math.floor(b.z / D) &&
    (a.shadow === null) === (b.shadow === null) && (a.shadow === null || a.shadow.radius === b.shadow.radius) &&
    sameSquare(a.square, b.square) && a.squareBound === b.squareBound;

  // The meshes still to be looked at since the eye last moved (an iterator
  // of the scene's meshes), and the look for released chunks now in sight
  // (returnScan), each null once done.
  let checking = null;
  let checkAgain = false;
  let returning = null;
  const checksPerFrame = settings.checksPerFrame ?? Infinity;
  const releasesPerFrame = settings.releasesPerFrame ?? Infinity;
  const releaseMs = settings.releaseMs ?? Infinity;

  // Run once per frame before the rebuild queue. When the eye enters another
  // chunk or what can be seen changes (the preset's fog, the window's
  // aspect, shadows on or off), the meshes are checked again, a frame's
  // share a frame, and released chunks now in sight come back, nearest
  // first, as the rebuild queue takes them: no more than `waiting` wait in
  // it at a time, so a respawn among many thousands costs no frame more
  // than the others.
  // all: every mesh is looked at and let go of in this call, as outside the
  // frame loop, rather than a frame's share.
  function releaseFar(waiting = settings.returnsWaiting ?? Infinity, all = false) {
    const now = release.enabled ? sight() : null;
    if (now) {
      const at = square();
      now.square = at && { cx: at.cx, cz: at.cz, r: at.r };
      now.squareBound = release.square;
    }
    if (!now) {
      if (release.seen) for (const column of [...release.byColumn.keys()]) returnColumn(column);
      release.seen = null;
      checking = null;
      checkAgain = false;
      returning = null;
      return;
    }
    if (!sameSight(now, release.seen)) {
      release.seen = now;
      const eye = { cx: Math.floor(now.x / W), cz: Math.floor(now.z / D) };
      release.returning.recentre(eye.cx, eye.cz);
      // A check under way goes on (with the new sight) and then starts over:
      // started over at every move, a flight would only ever look at the
      // oldest meshes.
      if (checking === null) checking = sceneMeshes.meshes.keys();
      else checkAgain = true;
      returning = returnScan(now);
      dropReturnsOutOfSight();
      returnGroundAround(eye.cx, eye.cz);
      onMoved(eye);
    }
    checkSome(all);
    returnSome(waiting - release.returning.size);
  }

  // Chunks that came back for an earlier place and no longer show (a
  // respawn on the way home) go back among the released: they would hold
  // the places of those in sight now.
  function dropReturnsOutOfSight() {
    for (const k of [...release.returning]) {
      const [cx, , cz] = unpackKey(k);
      if (!keeps(cx, cz) && store.hasChunk(k)) releaseChunk(k, cx, cz);
    }
  }

  // The released columns under the eye come back whatever else waits, so the
  // frame that needs them builds them (under-player.js).
  function returnGroundAround(cx, cz) {
    const around = UNDER_PLAYER.around;
    for (let x = cx - around; x <= cx + around; x++) {
      for (let z = cz - around; z <= cz + around; z++) returnColumn(packKey(x, 0, z));
    }
  }

  // A look costs a fraction of a microsecond, a release some: a view that
  // shrinks lets go of its meshes over several frames, none of them long.
  // Now and then a release costs far more (the maps and sets of thousands
  // of keys that it touches grow or shrink their tables), so a frame also
  // stops releasing once its share of time is spent.
  function checkSome(all) {
    const looks = all ? Infinity : checksPerFrame;
    const most = all ? Infinity : releasesPerFrame;
    const until = all ? Infinity : performance.now() + releaseMs;
    let releases = 0;
    for (let i = 0; checking !== null && i < looks && releases < most; i++) {
      const next = checking.next();
      if (next.done) {
        checking = checkAgain ? sceneMeshes.meshes.keys() : null;
        checkAgain = false;
        continue;
      }
      const [cx, , cz] = unpackKey(next.value);
      if (!keeps(cx, cz)) {
        releaseChunk(next.value, cx, cz);
        releases++;
        if (performance.now() >= until) break;
      }
    }
  }

  // Brings back up to `returns` chunks, looking at a frame's share of
  // columns at most (all of them for all the chunks).
  function returnSome(returns) {
    const looks = returns === Infinity ? Infinity : settings.looksPerFrame ?? Infinity;
    for (let i = 0; returning !== null && i < looks && returns > 0; i++) {
      const next = returning.next();
      if (next.done) returning = null;
      else returns -= next.value;
    }
  }

  // The released columns in sight, brought back: around the eye, then
  // around the shadow's box. Yields after each column or block looked at,
  // with the chunks that came back.
  function* returnScan(seen) {
    const { margin } = release.bound;
    yield* scanAround(seen.x, seen.z, seen.reach + margin);
    if (seen.shadow) yield* scanAround(seen.shadow.x, seen.shadow.z, seen.shadow.radius + margin);
  }

  // Nearest first: column by column for the first rings around (x, z),
  // then by blocks out to `reach`.
  function* scanAround(x, z, reach) {
    const { margin } = release.bound;
    const [cx, cz] = [Math.floor(x / W), Math.floor(z / D)];
    for (let r = 0; r <= BLOCK; r++) {
      for (let i = 0; i < ringSize(r); i++) {
        if (release.byColumn.size === 0) return;
        const [dx, dz] = ringColumn(r, i);
        const column = packKey(cx + dx, 0, cz + dz);
        yield release.byColumn.has(column) && mayShowChunk(cx + dx, cz + dz, margin) ? returnColumn(column) : 0;
      }
    }
    const [bx, bz] = [Math.floor(cx / BLOCK), Math.floor(cz / BLOCK)];
    const rings = Math.ceil(reach / (Math.min(W, D) * BLOCK)) + 1;
    for (let r = 0; r <= rings; r++) {
      for (let i = 0; i < ringSize(r); i++) {
        if (release.byBlock.size === 0) return;
        const [dx, dz] = ringColumn(r, i);
        const block = release.byBlock.get(packKey(bx + dx, 0, bz + dz));
        const [x0, z0] = [(bx + dx) * BLOCK, (bz + dz) * BLOCK];
        if (block === undefined || !mayShow(release.seen, x0 * W, z0 * D, (x0 + BLOCK) * W, (z0 + BLOCK) * D, margin)) {
          yield 0;
          continue;
        }
        for (const column of block) {
          const [ccx, , ccz] = unpackKey(column);
          yield mayShowChunk(ccx, ccz, margin) ? returnColumn(column) : 0;
        }
      }
    }
  }

  // A chunk out of sight is not built: its edits wait in its blocks until it
  // comes back. True when the chunk may be built.
  function mayBuild(k, cx, cz) {
    if (isReleased(k, cx, cz)) return false;
    if (release.seen && !keeps(cx, cz)) {
      releaseChunk(k, cx, cz);
      return false;
    }
    return true;
  }

  store.hooks.queue = queue;
  store.hooks.queueOwn = queueOwn;
  return { release, mayShowNow, mayBuild, releaseFar };
}

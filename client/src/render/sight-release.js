// What can be seen: meshes that no view can show are released (their blocks
// stay), and come back through the rebuild queue, column by column, when
// their column comes into sight again.
import { packKey, unpackKey } from '../world/chunks.js';
import { mayShow } from './fog-bound.js';
import { createRingOrder } from './ring-order.js';

// sight(): what can be seen from where (fog-bound.js viewSight), or null
// while nothing is drawn, which releases nothing. settings: RELEASE
// (chunk-meshes.js). forget(k): drops the chunk's job. onRelease(k): told of
// each chunk whose mesh is released. onMoved(seen): the eye entered another
// chunk or what can be seen changed.
export function createSightRelease({ store, sceneMeshes, sight, settings, forget, onRelease, onMoved }) {
  const { CHW: W, CHD: D } = store.dims;
  // The state: the sight the last check used, the keys whose meshes are
  // released, the same keys by their column (cy = 0) for the return, and
  // the keys that came back, or that the player's own edits queued, and
  // wait in the queue to be built first, nearest to the eye's chunk first.
  const release = {
    enabled: settings.enabled,
    nearestFirst: settings.nearestFirst ?? true,
    bound: settings.bound,
    seen: null,
    released: new Set(),
    byColumn: new Map(),
    returning: createRingOrder(),
    releases: 0,
    returns: 0,
  };

  const mayShowChunk = (cx, cz, extra) => mayShow(release.seen, cx * W, cz * D, (cx + 1) * W, (cz + 1) * D, extra);
  // Whether the chunk may show now: anything may while nothing is drawn.
  const mayShowNow = (cx, cz) => !release.seen || mayShowChunk(cx, cz, 0);
  // Whether the chunk's mesh is kept: beyond this it is released.
  const keeps = (cx, cz) => mayShowChunk(cx, cz, release.bound.margin + release.bound.hysteresis);

  function releaseChunk(k, cx, cz) {
    sceneMeshes.remove(k);
    forget(k);
    release.released.add(k);
    // A column's one released key is kept as it is, more in an array: a long
    // flight leaves thousands of columns behind, most with one chunk.
    const column = packKey(cx, 0, cz);
    const keys = release.byColumn.get(column);
    if (keys === undefined) release.byColumn.set(column, k);
    else if (Array.isArray(keys)) keys.push(k);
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
    else if (!release.released.has(k) && store.hasChunk(k)) releaseChunk(k, cx, cz);
  }

  // The player's own edit goes ahead of whatever else waits (a flood of
  // received edits in sight), so the next frame shows it.
  function queueOwn(k) {
    store.toBuild.add(k);
    release.returning.add(k);
  }

  // The column's released chunks go back through the rebuild queue.
  function returnColumn(column) {
    const keys = release.byColumn.get(column);
    if (keys === undefined) return;
    release.byColumn.delete(column);
    const [cx, , cz] = unpackKey(column);
    for (const k of Array.isArray(keys) ? keys : [keys]) {
      release.released.delete(k);
      sceneMeshes.builtAt.delete(k);
      store.toBuild.add(k);
      release.returning.add(k, cx, cz);
      release.returns++;
    }
  }

  const sameSight = (a, b) =>
    a && b && a.reach === b.reach &&
    Math.floor(a.x / W) === Math.floor(b.x / W) && Math.floor(a.z / D) === Math.floor(b.z / D) &&
    (a.shadow === null) === (b.shadow === null) && (a.shadow === null || a.shadow.radius === b.shadow.radius);

  // The meshes still to be looked at since the eye last moved, from `next` on.
  let checking = { keys: [], next: 0 };
  const checksPerFrame = settings.checksPerFrame ?? Infinity;

  // Run once per frame before the rebuild queue. The meshes are checked again
  // when the eye enters another chunk or what can be seen changes (the
  // preset's fog, the window's aspect, shadows on or off), a frame's share
  // of them a frame; what comes back into sight comes back at once.
  function releaseFar() {
    const now = release.enabled ? sight() : null;
    if (!now) {
      if (release.seen) for (const column of [...release.byColumn.keys()]) returnColumn(column);
      release.seen = null;
      checking = { keys: [], next: 0 };
      return;
    }
    if (sameSight(now, release.seen)) {
      checkSome();
      return;
    }
    release.seen = now;
    const eye = { cx: Math.floor(now.x / W), cz: Math.floor(now.z / D) };
    release.returning.recentre(eye.cx, eye.cz);
    checking = { keys: [...sceneMeshes.meshes.keys()], next: 0 };
    checkSome();
    const { margin } = release.bound;
    returnAround(now.x, now.z, now.reach + margin);
    if (now.shadow) returnAround(now.shadow.x, now.shadow.z, now.shadow.radius + margin);
    onMoved(eye);
  }

  function checkSome() {
    const { keys } = checking;
    const end = Math.min(keys.length, checking.next + checksPerFrame);
    for (; checking.next < end; checking.next++) {
      const k = keys[checking.next];
      if (!sceneMeshes.meshes.has(k)) continue;
      const [cx, , cz] = unpackKey(k);
      if (!keeps(cx, cz)) releaseChunk(k, cx, cz);
    }
    if (checking.next === keys.length && keys.length > 0) checking = { keys: [], next: 0 };
  }

  // Brings back the released columns within `reach` of (x, z) that some view
  // may show.
  function returnAround(x, z, reach) {
    if (release.byColumn.size === 0) return;
    const { margin } = release.bound;
    for (let cx = Math.floor((x - reach) / W); cx <= Math.floor((x + reach) / W); cx++) {
      for (let cz = Math.floor((z - reach) / D); cz <= Math.floor((z + reach) / D); cz++) {
        const column = packKey(cx, 0, cz);
        if (release.byColumn.has(column) && mayShowChunk(cx, cz, margin)) returnColumn(column);
      }
    }
  }

  // A chunk out of sight is not built: its edits wait in its blocks until it
  // comes back. True when the chunk may be built.
  function mayBuild(k, cx, cz) {
    if (release.released.has(k)) return false;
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

// A room as friends meet it, in headless Chromium with a signalling service on
// loopback: how late honest edits reach the other pages behind a stranger's
// burst, and how a late joiner catches up with the world's edits. Every time
// is taken inside the pages; prints figures, asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/room-friends-bench.mjs
//   BLOKKIT_EXE=path             any launcher, e.g. one built from an older commit in
//                                a git worktree, for a with/without comparison
//   FRIENDS_PHASES=burst,late    which phases to run (default both)
//   FRIENDS_QUIET_SECONDS=n      the stranger keeps quiet this long (default 150)
//   FRIENDS_BURST=n              edits the stranger then sends at once (default 30000)
//   FRIENDS_RATE=n               edits a second each friend makes (default 10)
//   FRIENDS_AFTER_SECONDS=n      the friends build on this long after the burst (default 60)
//   FRIENDS_LATE_EDITS=n         edits of the three players before the late joiner (default 10000)
//   FRIENDS_LATE_RATE=n          edits a second each of the three makes then (default 40)
//   FRIENDS_STILL_SECONDS=n      a page counts as settled once nothing it lacks has
//                                arrived for this long (default 30)
//
// The stranger's burst: a host on the main page, a friend on the main page (a
// context of its own in the host's browser), a friend on the lite page in a
// browser of its own, and a stranger (hostile-peer.mjs, in a context of its
// own) that joins, keeps quiet, then sends its edits, each in a far chunk of
// its own, at once. The friends build glass, each edit a cell of its own,
// from the stranger's arrival until FRIENDS_AFTER_SECONDS after its burst.
// Each edit's making is timed in the page that makes it and its arrival in
// each other page, both as performance.timeOrigin + performance.now(): the
// pages run on one machine, so that clock is shared. Arrival is the moment
// the received write shows in the page's world (game.world.receiveBlock
// wrapped through the test hook, the cell read back after it); a check on
// every frame catches a cell that came some other way, at frame resolution,
// and is counted apart. Beside it, the moment the edit's message reached the
// page's script (a listener on the data connections), and how the stranger's
// edits did: a wait before the script is the browser's, not the room's.
//
// A late joiner: in a fresh room the three players make the edits at
// FRIENDS_LATE_RATE (new cells, cells edited again, breaks; glass and air
// only, since every other solid block falls on the lite page), and once the
// three pages agree, a new joiner on the lite page (a browser of its own)
// joins through its world screen as a friend would. Its page compares every
// edited cell with the host's on each frame: the time from its world's first
// frame (and from its connection opening, which takes seconds here) until
// they all equal, and the cells that differ once it settles.

import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { enterWorld, exposeGame, newPlayer, startLauncher, startSignalling, useLocalSignalling } from '../e2e/harness.mjs';
import { hostilePeer } from './hostile-peer.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
process.env.BLOKKIT_EXE = resolve(process.env.BLOKKIT_EXE ?? join(root, 'build/release/launcher/blokkit'));
const env = (name, fallback) => Number(process.env[name] ?? fallback);
const PHASES = (process.env.FRIENDS_PHASES ?? 'burst,late').split(',').map((s) => s.trim());
const QUIET_SECONDS = env('FRIENDS_QUIET_SECONDS', 150);
const BURST = env('FRIENDS_BURST', 30_000);
const RATE = env('FRIENDS_RATE', 10);
const AFTER_SECONDS = env('FRIENDS_AFTER_SECONDS', 60);
const LATE_EDITS = env('FRIENDS_LATE_EDITS', 10_000);
const LATE_RATE = env('FRIENDS_LATE_RATE', 40);
const STILL_MS = env('FRIENDS_STILL_SECONDS', 30) * 1000;
// The wait for a backlog ends after this long (a blocked page still answers
// only when it can).
const SETTLE_CAP_MS = 240_000;
const MISSING_AFTER = [10, 30];

const GLASS = 5;
const AIR = 0;
const VIEWPORT = { width: 480, height: 270 };
const ARGS = ['--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const TICK_MS = 250;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const fmt = (v, digits = 2) => (v === null || v === undefined || Number.isNaN(v) ? '-' : Number(v).toFixed(digits));

// The cell of friend p's edit i in the burst phase, one cell each, high in
// the first square of every page (nothing stands above y = 31 to fall into
// it). Also run inside the pages.
function burstCell(p, i) {
  const layer = Math.floor(i / 3600);
  const j = i % 3600;
  return [-88 + 60 * p + (j % 60), 31 - layer, -28 + Math.floor(j / 60)];
}

// Cell number d of the late-joiner phase: one layer of 180 x 60 at y = 31.
const lateCell = (d) => [-88 + (d % 180), 31, -28 + Math.floor(d / 180)];

// The late-joiner phase's edits, the same every run: player k % 3 makes edit
// k; 60 % put glass into a new cell, 25 % glass into a cell already edited
// (by anyone: edits of one cell race), 15 % break one.
function lateEdits(count) {
  let s = 0x9e3779b9;
  const random = () => {
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
  const used = [];
  const byPlayer = [[], [], []];
  for (let k = 0; k < count; k++) {
    const r = random();
    let cell;
    let id = GLASS;
    if (used.length === 0 || r < 0.6) {
      cell = lateCell(used.length);
      used.push(cell);
    } else {
      cell = used[Math.floor(random() * used.length)];
      if (r >= 0.85) id = AIR;
    }
    byPlayer[k % 3].push([...cell, id]);
  }
  return { byPlayer, cells: used };
}

// ---- in the pages ----

// In a maker's page: edits `list` ([x, y, z, id] each) through the page's own
// write path, each timed at its making.
function makeEdits(list) {
  const madeAt = (window.madeAt ??= []);
  for (const [x, y, z, id] of list) {
    madeAt.push(performance.timeOrigin + performance.now());
    window.setBlock(x, y, z, id);
  }
}

// In a receiving page: the wall-clock time each of `cells` first shows
// `want` in the world. The world's receiveBlock (which the room calls for
// each received edit) is wrapped, and the cell read back after it; a check
// on every frame catches what came another way. The stranger's far edits
// (x from 1,000,000) are only counted.
function watchArrivals({ cells, want }) {
  const { world } = window.__blokkit.game;
  const now = () => performance.timeOrigin + performance.now();
  // received: when each cell's edit reached the page's script (a listener
  // beside the room's on the data connections), to tell a wait inside the
  // page from one on the way. frames: each frame's time, to tell a page that
  // was blocked from one that waited.
  // farTimes: when each of the stranger's edits reached the page's script.
  const watch = { arrived: new Map(), received: new Map(), farTimes: [], byFrame: 0, hostile: 0, frames: [] };
  window.arrivals = watch;
  const listen = (conn) => conn?.on('data', (m) => {
    if (m?.t !== 'edit') return;
    if (m.x >= 1_000_000) watch.farTimes.push(now());
    else if (m.id === want) {
      const k = `${m.x},${m.y},${m.z}`;
      if (!watch.received.has(k)) watch.received.set(k, now());
    }
  });
  const { state } = window.__blokkit.net.room;
  if (state.isHost) {
    state.peers.forEach(listen);
    // after the room's own handler, which takes the connection first
    state.peer.on('connection', listen);
  } else listen(state.hostConn);
  const receive = world.receiveBlock;
  world.receiveBlock = (x, y, z, id) => {
    const result = receive(x, y, z, id);
    if (x >= 1_000_000) watch.hostile += 1;
    else if (id === want && world.idAt(x, y, z) === want) {
      const k = `${x},${y},${z}`;
      if (!watch.arrived.has(k)) watch.arrived.set(k, now());
    }
    return result;
  };
  let pending = cells.map(([x, y, z]) => [x, y, z, `${x},${y},${z}`]);
  const frame = () => {
    watch.frames.push(now());
    pending = pending.filter(([x, y, z, k]) => {
      if (watch.arrived.has(k)) return false;
      if (world.idAt(x, y, z) !== want) return true;
      watch.arrived.set(k, now());
      watch.byFrame += 1;
      return false;
    });
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// In the late joiner's page, from its world screen on: on each frame, once
// its world runs, how many of `cells` differ from the host's `ids`; the
// times (performance.now()) of Play, of the connection to the host opening,
// of the world's first frame and of the first frame with every cell equal.
function watchCatchUp({ cells, ids }) {
  const w = { playAt: performance.now(), openAt: null, runAt: null, equalAt: null, firstDiffering: null, differing: null, changedAt: null };
  window.catchUp = w;
  const frame = () => {
    const { game, net } = window.__blokkit;
    const t = performance.now();
    if (w.openAt === null && net.room.state.hostConn?.open) w.openAt = t;
    if (game.world && !document.querySelector('.pageNotice')) {
      w.runAt ??= t;
      let differing = 0;
      for (let i = 0; i < ids.length; i++) if (game.world.idAt(...cells[i]) !== ids[i]) differing += 1;
      w.firstDiffering ??= differing;
      if (differing !== w.differing) [w.differing, w.changedAt] = [differing, t];
      if (differing === 0) w.equalAt ??= t;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // What the differing cells hold against the host's.
  window.catchUpKinds = () => {
    const kinds = { 'glass missing': 0, 'air missing': 0, other: 0 };
    const { world } = window.__blokkit.game;
    cells.forEach((cell, i) => {
      const id = world.idAt(...cell);
      if (id === ids[i]) return;
      kinds[ids[i] === 5 ? 'glass missing' : ids[i] === 0 ? 'air missing' : 'other'] += 1;
    });
    return kinds;
  };
}

const readCells = (cells) => cells.map((c) => window.__blokkit.game.world.idAt(...c));

// ---- players and rooms ----

async function player(browser, signalling, name) {
  const p = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
  await useLocalSignalling(p.context, signalling.port);
  await exposeGame(p.context);
  await p.context.addInitScript(`window.burstCell = ${burstCell.toString()};`);
  p.page.setDefaultTimeout(600_000);
  p.page.on('dialog', (dialog) => dialog.accept());
  Object.assign(p, { name, made: 0, busy: false });
  return p;
}

const record = (name, mp, playerName) => ({ name, mode: 'creative', seed: 12345, mp, playerName });

// The host plays a world whose record hosts; resolves with the room code.
async function hostRoom(launcher, p) {
  await enterWorld(p.page, launcher.url, record('hall', 'host', p.name), { timeout: 600_000 });
  await p.page.waitForFunction(() => /^\d{4}$/.test(document.querySelector('#roomCode').textContent), null, { timeout: 120_000 });
  return p.page.textContent('#roomCode');
}

// A friend plays a world whose record joins, through its world screen.
async function joinRoom(launcher, p, code, path, beforeJoin = async () => {}) {
  await enterWorld(p.page, launcher.url + path, record(`${p.name}s`, 'join', p.name), {
    timeout: 600_000,
    beforePlay: async (page) => {
      // The lite page keeps its create form, with the join fields, folded away.
      if (await page.isVisible('#btnOpenCreate')) await page.click('#btnOpenCreate');
      await page.selectOption('#cwMP', 'join');
      await page.fill('#joinCode', code);
      await page.fill('#joinName', p.name);
      await beforeJoin(page);
    },
  });
}

// A connection is in `peers` before it opens, and what is sent before that is not sent.
async function roomOpen(host, joiners) {
  await host.page.waitForFunction((n) => window.__blokkit.net.room.state.peers.size >= n
    && [...window.__blokkit.net.room.state.peers.values()].filter((c) => c.open).length >= n, joiners.length, { timeout: 300_000 });
  for (const p of joiners) await p.page.waitForFunction(() => window.__blokkit.net.room.state.hostConn?.open === true, null, { timeout: 300_000 });
}

// Whether every honest connection is still open, at the host and at each joiner.
async function honestKept(host, joiners) {
  const ids = await Promise.all(joiners.map((p) => p.page.evaluate(() => window.__blokkit.net.room.state.peer?.id)));
  const atHost = await host.page.evaluate((list) => list.every((id) => window.__blokkit.net.room.state.peers.get(id)?.open === true), ids);
  const atJoiners = await Promise.all(joiners.map((p) => p.page.evaluate(() => window.__blokkit.net.room.state.hostConn?.open === true)));
  return atHost && atJoiners.every(Boolean);
}

// Every TICK_MS each maker that is not still busy with its last batch gets
// the edits it is due at `rate` a second from next(p, from, count), until
// `seconds` are over; a busy page's due edits go in its next batch.
async function build(makers, seconds, rate, next) {
  const started = Date.now();
  const sends = [];
  while (Date.now() - started < seconds * 1000) {
    for (const p of makers) {
      const count = Math.floor(((Date.now() - started) * rate) / 1000) - p.dueFrom;
      if (p.busy || count <= 0) continue;
      const list = next(p, count);
      p.dueFrom += count;
      if (list.length === 0) continue;
      p.busy = true;
      sends.push(p.page.evaluate(makeEdits, list).finally(() => (p.busy = false)));
    }
    await sleep(TICK_MS);
  }
  await Promise.all(sends);
}

function quantile(sorted, q) {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}

const delays = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return `${fmt(quantile(sorted, 0.5) / 1000)} / ${fmt(quantile(sorted, 0.99) / 1000)} / ${fmt(sorted.at(-1) / 1000)} s`;
};

// The host and a main friend in `browser`, a lite friend in `own`, in one
// room with every connection open.
async function roomOfFriends(launcher, signalling, browser, own) {
  const host = await player(browser, signalling, 'Hal');
  const ann = await player(browser, signalling, 'Ann');
  const liz = await player(own, signalling, 'Liz');
  const code = await hostRoom(launcher, host);
  await joinRoom(launcher, ann, code, '');
  await joinRoom(launcher, liz, code, 'sounds/');
  await roomOpen(host, [ann, liz]);
  return { host, ann, liz, code };
}

// ---- the stranger's burst ----

async function burstPhase(launcher, signalling) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  const own = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  try {
    const { host, ann, liz, code } = await roomOfFriends(launcher, signalling, browser, own);

    // Friend p (1 Ann, 2 Liz) edits burstCell(p, i); each page watches the
    // other friends' cells as far as they can build.
    const friends = [ann, liz];
    const planned = Math.ceil(RATE * (QUIET_SECONDS + AFTER_SECONDS)) + 4 * RATE;
    friends.forEach((p, k) => Object.assign(p, { kind: k + 1, dueFrom: 0 }));
    const cellsOf = (kind, n) => Array.from({ length: n }, (_, i) => burstCell(kind, i));
    const watchers = [[host, [1, 2]], [ann, [2]], [liz, [1]]];
    for (const [p, kinds] of watchers) {
      await p.page.evaluate(watchArrivals, { cells: kinds.flatMap((k) => cellsOf(k, planned)), want: GLASS });
    }

    const stranger = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
    await useLocalSignalling(stranger.context, signalling.port);
    await stranger.page.goto(launcher.url);
    await stranger.page.evaluate(hostilePeer, { role: 'joiner', hostId: `bkt-${code}`, rate: 0 });

    const next = (p, count) => {
      const list = [];
      for (let i = p.made; i < p.made + count; i++) list.push([...burstCell(p.kind, i), GLASS]);
      p.made += count;
      return list;
    };
    let burst = null;
    const strangerDone = (async () => {
      await sleep(QUIET_SECONDS * 1000);
      burst = await stranger.page.evaluate((n) => {
        const { conn } = window.flood;
        const at = performance.timeOrigin + performance.now();
        for (let i = 0; i < n; i++) conn.send({ t: 'edit', x: 2_000_000 + 16 * i, y: 5, z: 0, id: 3 });
        const sentMs = performance.timeOrigin + performance.now() - at;
        // When the connection's send buffer is empty again: what the network
        // took of the burst, whatever the receiving page has read of it.
        window.drained = null;
        const timer = setInterval(() => {
          if ((conn.dataChannel?.bufferedAmount ?? 0) > 0 || (conn.bufferSize ?? 0) > 0) return;
          window.drained = performance.timeOrigin + performance.now() - at;
          clearInterval(timer);
        }, 20);
        return { at, sentMs, open: conn.open };
      }, BURST).catch((error) => ({ at: Infinity, sentMs: null, open: false, error: error.message }));
    })();
    await build(friends, QUIET_SECONDS + AFTER_SECONDS, RATE, next);
    await strangerDone;

    // Each friend's edits by their making time.
    const made = new Map();
    for (const p of friends) made.set(p.kind, await p.page.evaluate(() => window.madeAt ?? []));
    const lastMade = Math.max(...[...made.values()].flat());
    const expected = watchers.map(([, kinds]) => kinds.reduce((sum, k) => sum + made.get(k).length, 0));

    // Settled: every page has every edit meant for it, or none has come for STILL_MS.
    const started = Date.now();
    let seen = -1;
    let seenAt = Date.now();
    for (;;) {
      await sleep(2000);
      const counts = await Promise.all(watchers.map(([p]) => p.page.evaluate(() => window.arrivals.arrived.size)));
      const total = counts.reduce((a, b) => a + b, 0);
      if (total !== seen) [seen, seenAt] = [total, Date.now()];
      const sinceLast = Date.now() - lastMade;
      if (sinceLast < Math.max(...MISSING_AFTER) * 1000 + 1000) continue;
      if (counts.every((c, i) => c >= expected[i]) || Date.now() - seenAt > STILL_MS || Date.now() - started > SETTLE_CAP_MS) break;
    }

    if (burst.error) console.log(`the stranger could not send: ${burst.error}`);
    const drainedMs = await stranger.page.evaluate(() => window.drained ?? null);
    console.log(`\nthe stranger's burst: ${burst.error ? 0 : BURST} edits at once after ${QUIET_SECONDS} s quiet (sent in ${fmt(burst.sentMs / 1000)} s,`
      + ` its send buffer empty after ${fmt(drainedMs / 1000)} s, its connection ${burst.open ? 'open' : 'closed'} after); the friends ${RATE} edits/s each, ${AFTER_SECONDS} s on after it;`
      + ` made ${friends.map((p) => `${p.name} ${made.get(p.kind).length}`).join(', ')}`);
    console.log('  each edit\'s delay from its making to its arrival in the page\'s world, and to its message reaching the page\'s script: p50 / p99 / max');
    for (const [p, kinds] of watchers) {
      const figures = await p.page.evaluate((from) => {
        const { frames, arrived, received, byFrame, hostile } = window.arrivals;
        let gap = 0;
        for (let i = 1; i < frames.length; i++) if (frames[i] >= from) gap = Math.max(gap, frames[i] - Math.max(from, frames[i - 1]));
        // How the stranger's edits came into the script: the time between one and the next
        // (a page blocked between frames takes them in clumps), and the time in gaps over 100 ms.
        const far = window.arrivals.farTimes;
        const spacing = far.slice(1).map((t, i) => t - far[i]).sort((a, b) => a - b);
        const far100 = spacing.filter((d) => d > 100).reduce((a, b) => a + b, 0);
        return {
          arrived: [...arrived], received: [...received], byFrame, hostile, gap,
          far: { count: far.length, first: far[0], last: far.at(-1), spacing: spacing[Math.floor(spacing.length / 2)], far100 },
        };
      }, burst.at);
      const at = new Map(figures.arrived);
      const reached = new Map(figures.received);
      // [arrival delays, delays until the page's script had it] before and after the burst began
      const groups = [[[], []], [[], []]];
      const missing = MISSING_AFTER.map(() => 0);
      let never = 0;
      for (const k of kinds) {
        made.get(k).forEach((t, i) => {
          const cell = burstCell(k, i).join(',');
          const arrival = at.get(cell);
          MISSING_AFTER.forEach((s, j) => {
            if (arrival === undefined || arrival > lastMade + s * 1000) missing[j] += 1;
          });
          const [arrivals, reaches] = groups[t < burst.at ? 0 : 1];
          if (reached.has(cell)) reaches.push(reached.get(cell) - t);
          if (arrival === undefined) never += 1;
          else arrivals.push(arrival - t);
        });
      }
      const from = kinds.map((k) => friends[k - 1].name).join(' + ');
      console.log(`  ${p.name}, from ${from}`);
      groups.forEach(([arrivals, reaches], g) => {
        console.log(`    ${g ? 'after the burst began ' : 'before the burst began'} ${String(arrivals.length).padStart(5)} edits: in the world ${delays(arrivals).padEnd(24)}`
          + ` reached the page's script ${delays(reaches)}`);
      });
      console.log(`    missing ${MISSING_AFTER.map((sec, j) => `${missing[j]} at the last edit + ${sec} s`).join(', ')}, ${never} at the end;`
        + ` longest frame gap after the burst ${fmt(figures.gap / 1000, 1)} s`);
      const { far } = figures;
      console.log(`    the stranger's edits: ${far.count} reached the page's script, from ${fmt((far.first - burst.at) / 1000, 1)} to`
        + ` ${fmt((far.last - burst.at) / 1000, 1)} s after the burst began (median spacing ${fmt(far.spacing, 1)} ms, ${fmt(far.far100 / 1000, 1)} s in gaps over 100 ms),`
        + ` ${figures.hostile} taken into the world`
        + `${figures.byFrame ? `; ${figures.byFrame} seen only by the frame check` : ''}`);
    }
    console.log(`  every honest connection ${(await honestKept(host, friends)) ? 'kept' : 'NOT kept'}`);
  } finally {
    await own.close();
    await browser.close();
  }
}

// ---- the late joiner ----

async function latePhase(launcher, signalling) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  const own = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  const third = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  try {
    const { host, ann, liz, code } = await roomOfFriends(launcher, signalling, browser, own);

    const { byPlayer, cells } = lateEdits(LATE_EDITS);
    const players = [host, ann, liz];
    players.forEach((p, k) => Object.assign(p, { edits: byPlayer[k], dueFrom: 0 }));
    const next = (p, count) => {
      const list = p.edits.slice(p.made, p.made + count);
      p.made += list.length;
      return list;
    };
    const startedAt = Date.now();
    await build(players, Math.ceil(LATE_EDITS / 3 / LATE_RATE) + 1, LATE_RATE, next);
    const buildSeconds = (Date.now() - startedAt) / 1000;

    // The three agree, or have stopped changing.
    const started = Date.now();
    let views;
    let last = '';
    let lastAt = Date.now();
    for (;;) {
      views = await Promise.all(players.map((p) => p.page.evaluate(readCells, cells)));
      const differing = views.slice(1).map((v) => v.filter((id, i) => id !== views[0][i]).length);
      const text = JSON.stringify(views);
      if (text !== last) [last, lastAt] = [text, Date.now()];
      if (differing.every((d) => d === 0) || Date.now() - lastAt > STILL_MS || Date.now() - started > SETTLE_CAP_MS) break;
      await sleep(2000);
    }
    const ids = views[0];
    const players3 = views.slice(1).map((v, i) => `${players[i + 1].name} ${v.filter((id, j) => id !== ids[j]).length}`).join(', ');

    const max = await player(third, signalling, 'Max');
    await joinRoom(launcher, max, code, 'sounds/', (page) => page.evaluate(watchCatchUp, { cells, ids }));
    const settledAt = Date.now();
    for (;;) {
      const w = await max.page.evaluate(() => ({ ...window.catchUp, now: performance.now() }));
      // Nothing can arrive before the connection opens, which takes seconds here.
      const quiet = w.openAt !== null && w.changedAt !== null && w.now - Math.max(w.changedAt, w.openAt) > STILL_MS;
      if (w.differing === 0 || quiet || Date.now() - settledAt > SETTLE_CAP_MS) break;
      await sleep(2000);
    }
    const w = await max.page.evaluate(() => ({ ...window.catchUp, kinds: window.catchUpKinds() }));
    const since = (t, from = w.runAt) => (t === null || from === null ? 'never' : `${fmt(Math.max(0, t - from) / 1000)} s`);
    const glass = ids.filter((id) => id === GLASS).length;

    console.log(`\na late joiner: ${LATE_EDITS} edits by the host, a main and a lite joiner in ${fmt(buildSeconds, 0)} s into ${cells.length} cells`
      + ` (${glass} glass, ${cells.length - glass} air at the host), cells differing from the host's once they settled: ${players3}`);
    console.log(`  the late lite joiner: world running ${since(w.runAt, w.playAt)} after Play, its connection open ${since(w.openAt, w.playAt)} after Play`);
    console.log(`  catch-up, to every edited cell equal: ${since(w.equalAt)} from the first frame, ${since(w.equalAt, w.openAt)} from the connection opening`);
    console.log(`  cells differing at the first frame ${w.firstDiffering}, once settled ${w.differing} of ${cells.length}`
      + ` (${Object.entries(w.kinds).map(([k, n]) => `${k} ${n}`).join(', ')})`);
    console.log(`  every honest connection ${(await honestKept(host, [ann, liz, max])) ? 'kept' : 'NOT kept'}`);
  } finally {
    await third.close();
    await own.close();
    await browser.close();
  }
}

console.log(`room of friends against ${process.env.BLOKKIT_EXE}: phases ${PHASES.join(', ')}`);
const launcher = await startLauncher();
const signalling = await startSignalling();
try {
  if (PHASES.includes('burst')) await burstPhase(launcher, signalling);
  if (PHASES.includes('late')) await latePhase(launcher, signalling);
} finally {
  signalling.close();
  launcher.stop();
}

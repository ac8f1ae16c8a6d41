// Honest players in one room, in headless Chromium with a signalling service on
// loopback: how many of their edits fail to reach the other pages. Prints
// figures; asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/room-bench.mjs
//   BLOKKIT_EXE_BEFORE=path   a launcher built without the mends, run the same way
//                             as a yardstick (git worktree at the older commit)
//   ROOM_FLOOD=without,with   runs without and with a hostile peer flooding the host
//   ROOM_RATE=n               edits a second each player makes (default 30)
//   ROOM_STEADY_SECONDS=n     the steady phase (default 60)
//   ROOM_DIALOGS=60,180       seconds the host leaves "You died!" open, a phase each
//   ROOM_FAR_CHUNKS=n         chunks no page has generated that a joiner builds in
//                             (default 5000), at ROOM_FAR_RATE a second (default 50)
//   ROOM_OUTAGES=20,30,60     seconds the lite joiner's browser is stopped, a phase each
//   ROOM_NET_OUTAGE=60        seconds only the lite joiner's network process is
//                             stopped while it builds at ROOM_FASTEST (default 120) a second
//   ROOM_QUIET_SECONDS=600    a hostile joiner keeps quiet this long while the others
//                             build, then sends all the credit it earned at once
//   ROOM_DEPARTURES=1         the lite joiner closes its page, then a new lite joiner's
//                             browser is stopped for good: seconds until the others drop its tag
//
// Players: a host on the main page and a joiner on the main page, in one
// browser, and a joiner on the lite page in a browser of its own, whose
// processes are all stopped (SIGSTOP) for an outage and continued (SIGCONT)
// after it: to the others that is a lost network, to it a suspended laptop.
// Three worlds drawn in software slow every page's timers, so the rates are
// driven from here: every quarter second each player that can act gets the
// edits it is due. Each edit puts glass into a cell of its own; after each
// phase, once the pages have settled, every page is asked which of all the
// edits made so far it lacks.

import { readdirSync, readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { enterWorld, exposeGame, newPlayer, startLauncher, startSignalling, useLocalSignalling } from '../e2e/harness.mjs';
import { hostilePeer } from './hostile-peer.mjs';

const list = (text) => text.split(',').map((s) => s.trim()).filter(Boolean);
const BUILDS = [['with the mends', process.env.BLOKKIT_EXE ?? 'build/release/launcher/blokkit'], ['before them', process.env.BLOKKIT_EXE_BEFORE]]
  .filter(([, exe]) => exe);
const FLOODS = list(process.env.ROOM_FLOOD ?? 'without,with').map((s) => s === 'with');
const RATE = Number(process.env.ROOM_RATE ?? 30);
const STEADY_SECONDS = Number(process.env.ROOM_STEADY_SECONDS ?? 60);
const DIALOGS = list(process.env.ROOM_DIALOGS ?? '60,180').map(Number);
const FAR_CHUNKS = Number(process.env.ROOM_FAR_CHUNKS ?? 5000);
const FAR_RATE = Number(process.env.ROOM_FAR_RATE ?? 50);
const OUTAGES = list(process.env.ROOM_OUTAGES ?? '20,30,60').map(Number);
const NET_OUTAGE = Number(process.env.ROOM_NET_OUTAGE ?? 60);
const FASTEST = Number(process.env.ROOM_FASTEST ?? 120);
const QUIET_SECONDS = Number(process.env.ROOM_QUIET_SECONDS ?? 600);
const DEPARTURES = process.env.ROOM_DEPARTURES !== '0';
// A sender's edits a second at the host, and the seconds of silence it may save up.
const CREDIT = { editsPerSecond: 160, seconds: 600 };
const FLOOD_RATE = 2000;
const GLASS = 5;
const VIEWPORT = { width: 480, height: 270 };
const ARGS = ['--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--enable-precise-memory-info'];
// A page that is still taking a backlog (under a flood, on a busy machine)
// may need minutes to settle: it counts as settled once nothing it lacks has
// arrived for STILL_MS.
const SETTLE_MS = 300_000;
const STILL_MS = 60_000;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The cell of edit i by player p (0 host, 1 main joiner, 2 lite joiner; 3 the
// main joiner's far building): each edit a cell of its own, inside every
// page's first square, or for far building each in a chunk of its own that
// no page generates. Also run inside the pages.
function cellOf(p, i) {
  if (p === 3) return [100_000 + 16 * (i % 100), 0, 100_000 + 16 * Math.floor(i / 100)];
  const layer = Math.floor(i / 3600);
  const j = i % 3600;
  return [-88 + 60 * p + (j % 60), 31 - layer, -28 + Math.floor(j / 60)];
}

// In a page: how many of the edits counted in `made` it lacks.
function missingEdits({ made, glass }) {
  const { world } = window.__blokkit.game;
  const lacking = [0, 0, 0, 0];
  made.forEach((count, p) => {
    for (let i = 0; i < count; i++) {
      const [x, y, z] = window.cellOf(p, i);
      if (world.idAt(x, y, z) !== glass) lacking[p] += 1;
    }
  });
  return lacking;
}

// In a page: counts the received edits that the world applies, honest ones
// by the second they arrived in and the hostile peer's (far out) in all.
function countReceived() {
  const { game } = window.__blokkit;
  const received = { perSecond: new Map(), hostile: 0 };
  window.received = received;
  const setBlock = game.world.setBlock;
  game.world.setBlock = (x, y, z, id, fromNet) => {
    if (fromNet && x >= 1_000_000) received.hostile += 1;
    else if (fromNet) {
      const second = Math.floor(Date.now() / 1000);
      received.perSecond.set(second, (received.perSecond.get(second) ?? 0) + 1);
    }
    return setBlock(x, y, z, id, fromNet);
  };
}

// In the host's page: each connection's ICE state and openness as they change, by wall-clock time.
function watchConnections() {
  const log = [];
  window.connectionLog = log;
  const seen = new Map();
  setInterval(() => {
    for (const [id, conn] of window.__blokkit.net.room.state.peers) {
      const state = `${conn.peerConnection?.iceConnectionState ?? '-'}${conn.open ? '' : ' closed'}`;
      if (seen.get(id) !== state) log.push([Date.now(), id, state]);
      seen.set(id, state);
    }
  }, 250);
}

// Every process of a browser: the one started and all below it.
function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  return tree;
}

function signalAll(pids, signal) {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // gone meanwhile
    }
  }
}

async function player(browser, signalling, name, index) {
  const p = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
  await useLocalSignalling(p.context, signalling.port);
  await exposeGame(p.context);
  await p.context.addInitScript(`window.cellOf = ${cellOf.toString()};`);
  p.page.setDefaultTimeout(600_000);
  Object.assign(p, { name, index, made: 0, busy: false, holdDialogMs: 0, inDialog: false });
  p.page.on('dialog', (dialog) => {
    if (!p.holdDialogMs) return dialog.accept();
    p.inDialog = true;
    setTimeout(() => {
      p.inDialog = false;
      dialog.accept();
    }, p.holdDialogMs);
  });
  p.cdp = await p.context.newCDPSession(p.page);
  return p;
}

// In a page: the wall-clock time at which no tag shows `name` any more.
function whenTagGone(name) {
  return new Promise((done) => {
    const timer = setInterval(() => {
      if (![...document.querySelectorAll('.nameTag')].some((t) => t.textContent === name)) {
        clearInterval(timer);
        done(Date.now());
      }
    }, 100);
  });
}

// The network process of a browser started with launchServer.
function networkProcesses(root) {
  return processTree(root).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('NetworkService');
    } catch {
      return false;
    }
  });
}

// Whether every honest connection is open: the host's to each joiner, and theirs to it.
async function honestKept(host, joiners) {
  const ids = await Promise.all(joiners.map((p) => p.page.evaluate(() => window.__blokkit.net.room.state.peer?.id)));
  const atHost = await host.page.evaluate((list) => list.every((id) => window.__blokkit.net.room.state.peers.get(id)?.open === true), ids);
  const atJoiners = await Promise.all(joiners.map((p) => p.page.evaluate(() => window.__blokkit.net.room.state.hostConn?.open === true)));
  return atHost && atJoiners.every(Boolean);
}

const canAct = (p) => !p.inDialog && !p.stopped;

// Gives every player that can act the edits it is due at `rate` a second
// (per player: edits of kind p.index, or of `kinds` where given), until
// `seconds` are over. A player that could not act makes up nothing.
async function play(players, seconds, { rates = new Map() } = {}) {
  const started = Date.now();
  const due = new Map(players.map((p) => [p, 0]));
  const sends = [];
  while (Date.now() - started < seconds * 1000) {
    for (const p of players) {
      const [kind, rate] = rates.get(p) ?? [p.index, RATE];
      const owed = Math.floor(((Date.now() - started) * rate) / 1000);
      if (!canAct(p) || p.busy) {
        if (!canAct(p)) due.set(p, owed);
        continue;
      }
      const from = kind === 3 ? p.far : p.made;
      const count = owed - due.get(p);
      if (count <= 0) continue;
      due.set(p, owed);
      if (kind === 3) p.far += count;
      else p.made += count;
      p.busy = true;
      sends.push(p.page.evaluate(([k, first, n, glass]) => {
        for (let i = first; i < first + n; i++) window.setBlock(...window.cellOf(k, i), glass);
      }, [kind, from, count, GLASS]).finally(() => (p.busy = false)));
    }
    await sleep(250);
  }
  await Promise.all(sends);
}

const made = (players) => [players[0].made, players[1].made, players[2].made, players[1].far];

// Waits until no page lacks an edit, or none gets any closer for STILL_MS,
// or SETTLE_MS pass; returns what each page lacks.
async function settle(players) {
  const started = Date.now();
  let best = null;
  let bestAt = Date.now();
  for (;;) {
    const lacking = await Promise.all(players.map((p) => p.page.evaluate(missingEdits, { made: made(players), glass: GLASS })));
    const total = lacking.flat().reduce((a, b) => a + b, 0);
    if (best === null || total < best) [best, bestAt] = [total, Date.now()];
    if (total === 0 || Date.now() - bestAt > STILL_MS || Date.now() - started > SETTLE_MS) return lacking;
    await sleep(2000);
  }
}

async function heapMB(p) {
  await p.cdp.send('HeapProfiler.collectGarbage');
  return p.page.evaluate(() => ({
    heap: performance.memory.usedJSHeapSize / 2 ** 20,
    chunks: window.__blokkit.game.world.world.size + (window.__blokkit.game.world.store.held?.size ?? 0),
  }));
}

const fmt = (v, digits = 0) => (v === null || v === undefined ? '-' : Number(v).toFixed(digits));

function report(label, players, lacking, extra = '') {
  const counts = made(players);
  const sum = (a) => a.reduce((x, y) => x + y, 0);
  const cols = players.map((p, i) => `${p.name} lacks ${String(sum(lacking[i])).padStart(5)}`).join('  ');
  console.log(`${label.padEnd(34)} made ${counts.map((c) => String(c).padStart(5)).join('/')}  ${cols}${extra}`);
  return sum(lacking.flat());
}

async function run(build, exe, flood) {
  process.env.BLOKKIT_EXE = exe;
  const tag = `${build}, ${flood ? 'flood' : 'no flood'}`;
  const launcher = await startLauncher();
  const signalling = await startSignalling();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  const server = await chromium.launchServer({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  const own = await chromium.connect(server.wsEndpoint());
  const results = [];
  try {
    const host = await player(browser, signalling, 'host', 0);
    const ann = await player(browser, signalling, 'main joiner', 1);
    const liz = await player(own, signalling, 'lite joiner', 2);
    ann.far = 0;
    const players = [host, ann, liz];
    const record = (name) => ({ name, mode: 'creative', seed: 12345, mp: 'sp', playerName: name });
    await enterWorld(host.page, launcher.url, record('Hal'), { timeout: 600_000 });
    await host.page.evaluate(() => window.__blokkit.net.room.host());
    await host.page.waitForFunction(() => window.__blokkit.net.room.state.peer?.open, null, { timeout: 120_000 });
    const code = await host.page.evaluate(() => window.__blokkit.net.room.state.roomCode);
    for (const [p, path, name] of [[ann, '', 'Ann'], [liz, 'sounds/', 'Liz']]) {
      await enterWorld(p.page, launcher.url + path, record(name), { timeout: 600_000 });
      await p.page.evaluate((c) => {
        document.querySelector('#joinCode').value = c;
        window.__blokkit.net.room.join();
      }, code);
    }
    // A connection is in `peers` before it opens, and what is sent before that is not sent.
    await host.page.waitForFunction(() => window.__blokkit.net.room.state.peers.size === 2
      && [...window.__blokkit.net.room.state.peers.values()].every((c) => c.open), null, { timeout: 300_000 });
    for (const p of [ann, liz]) await p.page.waitForFunction(() => window.__blokkit.net.room.state.hostConn?.open === true, null, { timeout: 300_000 });
    for (const p of players) await p.page.evaluate(countReceived);
    await host.page.evaluate(watchConnections);

    let rogue = null;
    if (flood) {
      rogue = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
      await useLocalSignalling(rogue.context, signalling.port);
      await rogue.page.goto(launcher.url);
      await rogue.page.evaluate(hostilePeer, { role: 'joiner', hostId: `bkt-${code}`, rate: FLOOD_RATE });
      await rogue.page.evaluate(() => window.flood.begin('edits'));
    }
    const start = { at: Date.now(), host: await heapMB(host), hostile: await ann.page.evaluate(() => window.received.hostile) };
    const phase = async (label, lacking, extra) => results.push([label, report(`${tag}, ${label}`, players, lacking, extra)]);

    await play(players, STEADY_SECONDS);
    await phase('steady play', await settle(players));

    for (const seconds of DIALOGS) {
      host.holdDialogMs = seconds * 1000;
      const opened = Date.now();
      await host.page.evaluate(() => setTimeout(() => alert('You died!'), 0));
      await play(players, seconds + 10);
      host.holdDialogMs = 0;
      const lacking = await settle(players);
      const busiest = await host.page.evaluate((from) => Math.max(0, ...[...window.received.perSecond].filter(([s]) => s * 1000 >= from).map(([, n]) => n)),
        opened + seconds * 1000);
      await phase(`host in a dialog ${seconds} s`, lacking, `  (host took up to ${busiest} edits in one second after it)`);
    }

    await play(players, FAR_CHUNKS / FAR_RATE, { rates: new Map([[ann, [3, FAR_RATE]]]) });
    await phase(`far building, ${ann.far} chunks`, await settle(players));

    const pids = processTree(server.process().pid);
    const lizId = await liz.page.evaluate(() => window.__blokkit.net.room.state.peer.id);
    for (const seconds of OUTAGES) {
      const at = Date.now();
      liz.stopped = true;
      signalAll(pids, 'SIGSTOP');
      await play(players, seconds);
      signalAll(pids, 'SIGCONT');
      liz.stopped = false;
      await play(players, 10);
      const lacking = await settle(players);
      const kept = await liz.page.evaluate(() => window.__blokkit.net.room.state.hostConn?.open === true);
      const log = await host.page.evaluate(([from, id]) => window.connectionLog.filter(([t, of]) => t >= from && of === id), [at, lizId]);
      const states = log.map(([t, , s]) => `${fmt((t - at) / 1000, 1)} s ${s}`).join(', ');
      await phase(`outage ${seconds} s`, lacking, `  (${kept ? 'connection kept' : 'connection lost'}; at the host: ${states || 'no change'})`);
    }

    if (NET_OUTAGE > 0) {
      const net = networkProcesses(server.process().pid);
      signalAll(net, 'SIGSTOP');
      await play(players, NET_OUTAGE, { rates: new Map([[liz, [2, FASTEST]]]) });
      signalAll(net, 'SIGCONT');
      await play(players, 10);
      const lacking = await settle(players);
      await phase(`network out ${NET_OUTAGE} s, ${FASTEST}/s`, lacking, `  (${net.length} network process; every honest connection ${await honestKept(host, [ann, liz]) ? 'kept' : 'NOT kept'})`);
    }

    if (QUIET_SECONDS > 0) {
      const stranger = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
      await useLocalSignalling(stranger.context, signalling.port);
      await stranger.page.goto(launcher.url);
      await stranger.page.evaluate(hostilePeer, { role: 'joiner', hostId: `bkt-${code}`, rate: 0 });
      const hostileAt = await Promise.all(players.map((p) => p.page.evaluate(() => window.received.hostile)));
      await play(players, QUIET_SECONDS);
      const count = Math.min(QUIET_SECONDS, CREDIT.seconds) * CREDIT.editsPerSecond;
      await stranger.page.evaluate((n) => {
        for (let i = 0; i < n; i++) window.flood.conn.send({ t: 'edit', x: 2_000_000 + 16 * i, y: 5, z: 0, id: 3 });
      }, count);
      await play(players, 60);
      const lacking = await settle(players);
      const hostile = await Promise.all(players.map(async (p, i) => (await p.page.evaluate(() => window.received.hostile)) - hostileAt[i]));
      await phase(`stranger quiet ${QUIET_SECONDS} s, burst ${count}`, lacking,
        `  (its edits taken: ${hostile.join(' / ')}; every honest connection ${await honestKept(host, [ann, liz]) ? 'kept' : 'NOT kept'})`);
      await stranger.context.close();
    }

    if (DEPARTURES) {
      const t0 = Date.now();
      const gone = [host, ann].map((p) => p.page.evaluate(whenTagGone, 'Liz'));
      await liz.context.close();
      const seconds = (await Promise.all(gone)).map((t) => fmt((t - t0) / 1000, 1));
      console.log(`${tag}, the lite joiner closed its page: its tag gone after ${seconds.join(' / ')} s (host / main joiner)`);
      const max = await player(own, signalling, 'lite joiner 2', 2);
      await enterWorld(max.page, launcher.url + 'sounds/', record('Max'), { timeout: 600_000 });
      await max.page.evaluate((c) => {
        document.querySelector('#joinCode').value = c;
        window.__blokkit.net.room.join();
      }, code);
      await host.page.waitForFunction(() => [...document.querySelectorAll('.nameTag')].some((t) => t.textContent === 'Max'), null, { timeout: 300_000 });
      await ann.page.waitForFunction(() => [...document.querySelectorAll('.nameTag')].some((t) => t.textContent === 'Max'), null, { timeout: 300_000 });
      const t1 = Date.now();
      const dead = [host, ann].map((p) => p.page.evaluate(whenTagGone, 'Max'));
      signalAll(processTree(server.process().pid), 'SIGSTOP');
      const died = (await Promise.all(dead)).map((t) => fmt((t - t1) / 1000, 1));
      console.log(`${tag}, a lite joiner's browser stopped for good: its tag gone after ${died.join(' / ')} s (host / main joiner)`);
    }

    const end = { at: Date.now(), host: await heapMB(host), hostile: await ann.page.evaluate(() => window.received.hostile) };
    const minutes = (end.at - start.at) / 60_000;
    console.log(`${tag}: over ${fmt(minutes, 1)} min the host's heap went ${fmt(start.host.heap, 1)} → ${fmt(end.host.heap, 1)} MB, chunks ${start.host.chunks} → ${end.host.chunks}`
      + (flood ? `; the hostile peer sent ${await rogue.page.evaluate(() => window.flood.sent)} in its last connection, was cut off ${await rogue.page.evaluate(() => window.flood.closed)} times;`
        + ` the main joiner received ${fmt((end.hostile - start.hostile) / ((end.at - start.at) / 1000), 1)} of its edits a second` : ''));
    if (rogue) await rogue.context.close();
  } finally {
    signalAll(processTree(server.process().pid), 'SIGCONT');
    await own.close().catch(() => {});
    await server.close();
    await browser.close();
    signalling.close();
    launcher.stop();
  }
  return results.map(([label, lacking]) => [tag, label, lacking]);
}

console.log(`rooms: ${RATE} edits/s a player, steady ${STEADY_SECONDS} s, dialogs ${DIALOGS.join(', ')} s, far building in ${FAR_CHUNKS} chunks at ${FAR_RATE}/s, outages ${OUTAGES.join(', ')} s,`
  + ` network out ${NET_OUTAGE} s at ${FASTEST}/s, stranger quiet ${QUIET_SECONDS} s, departures ${DEPARTURES ? 'on' : 'off'}`);
const summary = [];
for (const [build, exe] of BUILDS) for (const flood of FLOODS) summary.push(...(await run(build, exe, flood)));
console.log('\nedits missing, summed over the three pages, by phase:');
for (const [tag, label, lacking] of summary) console.log(`  ${tag.padEnd(28)} ${label.padEnd(30)} ${lacking}`);

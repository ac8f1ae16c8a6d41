// A room under a flood, in headless Chromium with a signalling service on
// loopback: what one hostile peer costs the page it floods, and what that
// page passes on. Prints figures; asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/flood-bench.mjs
//   FLOOD_MINUTES=n      length of each phase (default 10)
//   FLOOD_REPORT_SECONDS=n  time between printed lines (default 60)
//   FLOOD_RATE=n         messages a second the hostile peer sends (default 2000)
//   FLOOD_SETTINGS=with,without  which runs to make (default both)
//   FLOOD_ANSWER_SECONDS=n  how long the receiver may take to answer (default 60)
//   FLOOD_HEAP_STOP_MB=n a phase ends early once the receiver's JS heap is
//                        this large (default 1500): without budgets it grows
//                        until the page dies
//
// Two runs, with the peer budgets and without them (the room's test hook sets
// them to none), each on fresh pages:
// - a hosting page, the receiver, with a hostile joiner and a second joiner
//   that only counts what the host passes on. Phases: quiet (both joined,
//   nothing sent: the frame interval to compare with), then 2,000 a second
//   of positions, of names of 16 kB (a position carrying one, then renames),
//   and of edits each in a new far chunk;
// - a joining page, the receiver, whose host is hostile: quiet, then edits.
// Each line: the receiver's chunk arrays, rebuild queue, chunk meshes, JS
// heap after a collection (performance.memory, which here holds the chunk
// and vertex arrays too), median frame interval measured inside the
// page; the messages the hostile peer got out; and what the second joiner
// received from the hostile peer, a second. With the budgets, a peer that
// floods on is cut off within seconds; the hostile joiner then connects
// again a second later, for as long as the phase lasts.

import { chromium } from 'playwright-core';
import { exposeGame, newPlayer, startLauncher, startSignalling, useLocalSignalling } from '../e2e/harness.mjs';
import { hostilePeer } from './hostile-peer.mjs';

process.env.BLOKKIT_EXE ??= 'build/release/launcher/blokkit';
const MINUTES = Number(process.env.FLOOD_MINUTES ?? 10);
const REPORT_SECONDS = Number(process.env.FLOOD_REPORT_SECONDS ?? 60);
const RATE = Number(process.env.FLOOD_RATE ?? 2000);
const HEAP_STOP_MB = Number(process.env.FLOOD_HEAP_STOP_MB ?? 1500);
const VIEWPORT = { width: 640, height: 360 };
const SETTINGS = (process.env.FLOOD_SETTINGS ?? 'with,without').split(',').map((s) => s.trim() === 'with');
const RECORD = { name: 'flood', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Hal' };
const ANSWER_MS = Number(process.env.FLOOD_ANSWER_SECONDS ?? 60) * 1000; // a page that answers later counts as frozen

const launcher = await startLauncher();
// The browser of the browser tests, with the page's heap figure exact
// rather than rounded.
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--enable-precise-memory-info'],
});
const signalling = await startSignalling();

async function page() {
  const p = await newPlayer(browser, { viewport: VIEWPORT });
  await useLocalSignalling(p.context, signalling.port);
  await exposeGame(p.context);
  p.page.on('dialog', (dialog) => dialog.accept());
  p.page.setDefaultTimeout(ANSWER_MS);
  p.crashed = false;
  p.page.on('crash', () => (p.crashed = true));
  return p;
}

// An answer from a page, or null when it gives none in time (a page that a
// flood has frozen or killed).
async function ask(p, fn, arg) {
  if (p.crashed) return null;
  let timer;
  const late = new Promise((done) => (timer = setTimeout(() => done(null), ANSWER_MS)));
  try {
    return await Promise.race([p.page.evaluate(fn, arg).catch(() => null), late]);
  } finally {
    clearTimeout(timer);
  }
}

// A world on the receiving page, with a frame interval recorder beside the
// frame loop; `budgets` false removes the room's budgets before any
// connection opens.
async function receiver(budgets) {
  const p = await page();
  await p.page.goto(launcher.url);
  await p.page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), RECORD);
  await p.page.click('#btnPlay1');
  await p.page.click(`#worldList .wrow:has-text("${RECORD.name}") button:text-is("Play")`);
  await p.page.waitForSelector('.pageNotice', { state: 'detached', timeout: 300_000 });
  await p.page.evaluate((keep) => {
    if (!keep) window.__blokkit.net.room.state.budgets = null;
    const intervals = [];
    window.floodFrames = intervals;
    let last = performance.now();
    const tick = (t) => {
      intervals.push(t - last);
      last = t;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, budgets);
  p.cdp = await p.context.newCDPSession(p.page);
  return p;
}

// The receiver's figures; the frame intervals since the last call.
async function receiverFigures(p) {
  try {
    await Promise.race([p.cdp.send('HeapProfiler.collectGarbage'), new Promise((_, fail) => setTimeout(fail, ANSWER_MS))]);
  } catch {
    // a frozen or dead page: its figures are missing below
  }
  const page = await ask(p, () => {
    const { world } = window.__blokkit.game;
    const intervals = window.floodFrames.splice(0).sort((a, b) => a - b);
    return {
      heapMB: performance.memory.usedJSHeapSize / 2 ** 20,
      chunks: world.world.size + world.store.held.size,
      queue: world.toBuild.size,
      meshes: world.meshes.size,
      frameMs: intervals.length ? intervals[Math.floor(intervals.length / 2)] : null,
      frames: intervals.length,
    };
  });
  return { heapMB: null, ...(page ?? {}) };
}

// In the watching page: a joiner that counts what its host passes on from
// the hostile peer (edits carry no sender: every edit is counted).
function watchingPeer({ hostId, rogueId }) {
  const counts = { edits: 0, pos: 0, names: 0, bytes: 0 };
  window.watched = counts;
  return new Promise((opened, fail) => {
    const peer = new window.Peer();
    peer.on('error', (e) => fail(new Error(e.type)));
    peer.on('open', () => {
      const conn = peer.connect(hostId, { serialization: 'json' });
      conn.on('open', () => {
        conn.send({ t: 'hello', nick: 'watch', id: '77777' });
        opened();
      });
      conn.on('data', (m) => {
        if (m?.t === 'edit') counts.edits += 1;
        else if (m?.from !== rogueId) return;
        else if (m.t === 'pos') counts.pos += 1;
        else if (m.t === 'name') counts.names += 1;
        counts.bytes += JSON.stringify(m).length;
      });
    });
  });
}

const fmt = (value, digits = 0) => (value === null || value === undefined ? '-' : Number(value).toFixed(digits));

// One phase: the flood of `kind` (null: quiet) for MINUTES, a line every
// REPORT_SECONDS. Returns the first and last figures and the relayed rates.
async function phase(label, { target, rogue, watcher, kind }) {
  // The receiver may answer slowly: its figures come before the flood starts
  // and the clock, so that rates count from the flood's start.
  const first = await receiverFigures(target);
  const lines = [];
  const before = { sent: 0, watched: watcher ? await ask(watcher, () => ({ ...window.watched })) : null };
  await ask(rogue, (k) => window.flood.begin(k), kind);
  const startedAt = Date.now();
  let last = first;
  while (Date.now() - startedAt < MINUTES * 60_000) {
    await new Promise((done) => setTimeout(done, Math.min(REPORT_SECONDS * 1000, MINUTES * 60_000 - (Date.now() - startedAt))));
    // The hostile and watching pages answer at once; the receiver may not.
    const { sent, closed } = (await ask(rogue, () => ({ sent: window.flood.sent, closed: window.flood.closed }))) ?? {};
    const watched = watcher ? await ask(watcher, () => ({ ...window.watched })) : null;
    const seconds = (Date.now() - startedAt) / 1000;
    const figures = await receiverFigures(target);
    const relayed = watched && before.watched
      ? ['edits', 'pos', 'names'].map((k) => `${k} ${fmt((watched[k] - before.watched[k]) / seconds, 1)}/s`).join(', ')
      : '-';
    const line = `${label.padEnd(22)} ${fmt(seconds).padStart(5)} s  chunks ${fmt(figures.chunks).padStart(6)}  queue ${fmt(figures.queue).padStart(6)}`
      + `  meshes ${fmt(figures.meshes).padStart(5)}  heap ${fmt(figures.heapMB, 1).padStart(7)} MB  frame ${fmt(figures.frameMs, 1).padStart(6)} ms`
      + `  sent ${fmt(sent === undefined ? null : sent / seconds)}/s${closed ? ` (cut off ${closed} times in all)` : ''}  2nd joiner got ${relayed}`;
    console.log(line);
    lines.push(figures);
    last = figures;
    if (figures.heapMB > HEAP_STOP_MB || target.crashed) {
      console.log(`${label.padEnd(22)} stopped: ${target.crashed ? 'the page crashed' : `heap over ${HEAP_STOP_MB} MB`}`);
      break;
    }
  }
  await ask(rogue, () => window.flood.begin(null));
  const frames = lines.map((f) => f.frameMs).filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  const known = (v) => typeof v === 'number';
  return { label, heapGrowth: known(last.heapMB) && known(first.heapMB) ? last.heapMB - first.heapMB : null, heapEnd: last.heapMB, frameMs: frames.length ? frames[Math.floor(frames.length / 2)] : null, last };
}

async function hostRun(budgets) {
  const tag = budgets ? 'budgets' : 'no budgets';
  const target = await receiver(budgets);
  await target.page.evaluate(() => window.__blokkit.net.room.host());
  await target.page.waitForFunction(() => window.__blokkit.net.room.state.peer?.open, null, { timeout: 60_000 });
  const hostId = await target.page.evaluate(() => window.__blokkit.net.room.state.peer.id);
  const rogue = await page();
  const watcher = await page();
  await Promise.all([rogue, watcher].map((p) => p.page.goto(launcher.url)));
  const rogueId = await rogue.page.evaluate(hostilePeer, { role: 'joiner', hostId, rate: RATE });
  await watcher.page.evaluate(watchingPeer, { hostId, rogueId });
  const results = [];
  for (const kind of [null, 'pos', 'names', 'edits']) {
    results.push(await phase(`host, ${tag}, ${kind ?? 'quiet'}`, { target, rogue, watcher, kind }));
  }
  await Promise.all([target, rogue, watcher].map((p) => p.context.close()));
  return results;
}

async function joinerRun(budgets) {
  const tag = budgets ? 'budgets' : 'no budgets';
  const rogue = await page();
  await rogue.page.goto(launcher.url);
  const code = '4242';
  await rogue.page.evaluate(hostilePeer, { role: 'host', hostId: `bkt-${code}`, rate: RATE });
  const target = await receiver(budgets);
  await target.page.evaluate((c) => {
    document.querySelector('#joinCode').value = c;
    window.__blokkit.net.room.join();
  }, code);
  await rogue.page.waitForFunction(() => window.flood.conn?.open, null, { timeout: 60_000 });
  const results = [];
  for (const kind of [null, 'edits']) results.push(await phase(`joiner, ${tag}, ${kind ?? 'quiet'}`, { target, rogue, kind }));
  await Promise.all([target, rogue].map((p) => p.context.close()));
  return results;
}

try {
  console.log(`flood of ${RATE} messages/s, ${MINUTES} min a phase, a line every ${REPORT_SECONDS} s, viewport ${VIEWPORT.width}x${VIEWPORT.height}`);
  const summary = [];
  for (const budgets of SETTINGS) {
    summary.push(...(await hostRun(budgets)));
    summary.push(...(await joinerRun(budgets)));
  }
  console.log('\nsummary: heap growth over the phase, median frame interval (ratio to the quiet phase of the same page)');
  let quiet = null;
  for (const r of summary) {
    if (r.label.endsWith('quiet')) quiet = r.frameMs;
    const ratio = quiet && r.frameMs ? (r.frameMs / quiet).toFixed(2) : '-';
    console.log(`${r.label.padEnd(24)} heap ${fmt(r.heapGrowth, 1).padStart(8)} MB (to ${fmt(r.heapEnd, 1)})  frame ${fmt(r.frameMs, 1).padStart(6)} ms (x${ratio})`
      + `  chunks ${fmt(r.last.chunks)} queue ${fmt(r.last.queue)} meshes ${fmt(r.last.meshes)}`);
  }
} finally {
  await browser.close();
  launcher.stop();
  signalling.close();
}

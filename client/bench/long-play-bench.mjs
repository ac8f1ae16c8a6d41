// An hour of play compressed: the player flies straight along x (or
// diagonally) in headless Chromium, first 16 blocks a frame (a new row of chunks every frame), then at
// the real fly speed for a while. Prints, per simulated minute of flight
// (600 blocks at 10 blocks/s): chunks held (plain arrays, packed, and the
// bytes a packed one takes), meshes in the scene, vertex bytes, JS heap, the
// browser's memory, the script time per frame, the blocks above y = 31
// (crowns and hill tops) per column within the radius around the player, and
// the writes the store refused. Each page runs with cold
// chunks packed, then with packing off (the page's test hook) as the
// yardstick, then with the release of far meshes off as well. Then, on the
// main and on the lite page, the player flies out 1,520 blocks along -x and is
// put back at the spawn column in one frame, as a death does: prints the
// frames drawn before the 5 x 5 chunks around the player all have meshes,
// with the nearest-first building of returning chunks and without it (the
// yardstick). Asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/long-play-bench.mjs
//   BENCH_MINUTES=n     simulated minutes of compressed flight (default 10)
//   BENCH_REAL_SECONDS=n  wall-clock seconds at the real fly speed (default 60)
//   BENCH_RADIUS=n      render distance (default 6)
//   BENCH_PATH=x|diagonal  the direction of the flight (default x)
//   BENCH_PAGES=main,lite  the pages to fly on (default both)
//   BENCH_RUNS=packed,plain,unreleased  the runs on each page (default all three)
//   BENCH_MINUTES=0 BENCH_REAL_SECONDS=0  the respawns only
//   BENCH_RESPAWNS=0    the flights only
//
// Browser memory is the sum of VmRSS of this run's Chromium processes (they
// share pages, so compare the figures within one run). The JS heap is taken
// after a garbage collection (through the DevTools protocol), so that garbage
// not yet collected does not count as growth. Script time is the frame
// callback's duration, taken inside the page with performance.now().

import { enterWorld, exposeGame, newPlayer, startBrowser, startLauncher } from '../e2e/harness.mjs';
import { browserMemoryMB } from './browser-memory.mjs';
import { packKey } from '../src/world/chunks.js';

process.env.BLOKKIT_EXE ??= 'build/release/launcher/blokkit';
const MINUTES = Number(process.env.BENCH_MINUTES ?? 10);
const REAL_SECONDS = Number(process.env.BENCH_REAL_SECONDS ?? 60);
const RADIUS = Number(process.env.BENCH_RADIUS ?? 6);
// The flight's step along x and z a block of flight.
const [ALONG_X, ALONG_Z] = process.env.BENCH_PATH === 'diagonal' ? [Math.SQRT1_2, Math.SQRT1_2] : [1, 0];
const VIEWPORT = { width: 320, height: 200 };
const FLY_SPEED = 10; // blocks/s, creative flight with Shift held
const BLOCKS_PER_MINUTE = FLY_SPEED * 60;
const STRIDE = 16; // blocks a frame in the compressed flight
const RECORD = { name: 'bench', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' };
const RESPAWN_FROM = -1520; // feet x before the respawn
const PAGES = { main: '', lite: 'sounds/' };
// Each run: whether far meshes are released and cold chunks packed.
const RUNS = {
  packed: { release: true, packing: true },
  plain: { release: true, packing: false },
  unreleased: { release: false, packing: false },
};
const pick = (table, names) => names.split(',').map((name) => [name, table[name]]);
const PAGE_LIST = pick(PAGES, process.env.BENCH_PAGES ?? 'main,lite');
const RUN_LIST = pick(RUNS, process.env.BENCH_RUNS ?? 'packed,plain,unreleased');

// Runs in the page before its own script: times every animation-frame
// callback but the bench's own flight steps (marked `bench`), that is the
// game's frame loop, and calls window.benchAfterFrame, when set, after each
// frame of the game has been drawn.
function instrumentPage() {
  const times = [];
  window.benchFrames = times;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((t) => {
    const start = performance.now();
    try {
      callback(t);
    } finally {
      if (!callback.bench) {
        times.push(performance.now() - start);
        window.benchAfterFrame?.();
      }
    }
  });
}

// Figures of the page now; the frame times since the last call.
const pageFigures = (page) => page.evaluate(() => {
  const { game } = window.__blokkit;
  const { world, store, chunkMeshes } = game.world;
  let vertexBytes = 0;
  for (const mesh of chunkMeshes.meshes.values()) vertexBytes += mesh.geometry.getAttribute('position').array?.buffer.byteLength ?? 0;
  let packed = 0;
  let packedBytes = 0;
  for (const form of store.held.values()) {
    if (form.kind !== 'packed') continue;
    packed++;
    packedBytes += form.runs.length;
  }
  const times = window.benchFrames.splice(0);
  const script = times.length ? times.reduce((a, b) => a + b, 0) / times.length : NaN;
  return {
    x: game.player.pos.x,
    chunks: world.size + store.held.size,
    plain: world.size,
    packed,
    packedBytes: packed ? packedBytes / packed : NaN,
    meshes: chunkMeshes.meshes.size,
    vertexMB: vertexBytes / 2 ** 20,
    heapMB: performance.memory.usedJSHeapSize / 2 ** 20,
    scriptMs: script,
    frames: times.length,
    refused: store.refused,
  };
});

// Blocks above y = 31 (the layer cy = 1) per column, over the columns within
// the render distance around the player.
async function aboveFigure(page) {
  const { x, z, r } = await page.evaluate(() => {
    const { player, world } = window.__blokkit.game;
    return { x: player.pos.x, z: player.pos.z, r: world.streaming.renderDistance };
  });
  const keys = [];
  for (let cx = Math.floor(x / 16) - r; cx <= Math.floor(x / 16) + r; cx++) {
    for (let cz = Math.floor(z / 16) - r; cz <= Math.floor(z / 16) + r; cz++) keys.push(packKey(cx, 1, cz));
  }
  const blocks = await page.evaluate((list) => {
    const { store } = window.__blokkit.game.world;
    const spare = new Uint8Array(store.dims.CHW * store.dims.CHH * store.dims.CHD);
    let count = 0;
    for (const k of list) {
      const cells = store.cells(k, spare);
      if (cells) for (let i = 0; i < cells.length; i++) if (cells[i] !== 0) count++;
    }
    return count;
  }, keys);
  return blocks / keys.length;
}

// Moves the feet along x by `perFrame(dtSeconds)` blocks a frame, high over
// the land, until they have gone `blocks` further.
const flyFor = (page, blocks, mode) => page.evaluate(([distance, how, stride, speed, alongX, alongZ]) => new Promise((done) => {
  const { player } = window.__blokkit.game;
  const goal = distance;
  let flown = 0;
  let last = performance.now();
  const step = (t) => {
    const dt = Math.min(0.05, Math.max(0, (t - last) / 1000));
    last = t;
    const blocks = Math.min(goal - flown, how === 'compressed' ? stride : speed * dt);
    flown += blocks;
    player.pos.x += blocks * alongX;
    player.pos.z += blocks * alongZ;
    player.pos.y = 60;
    Object.assign(player.vel, { x: 0, y: 0, z: 0 });
    if (flown >= goal) done();
    else requestAnimationFrame(step);
  };
  step.bench = true;
  requestAnimationFrame(step);
}), [blocks, mode, STRIDE, FLY_SPEED, ALONG_X, ALONG_Z]);

// For a wall-clock time at the real fly speed.
const flyRealFor = (page, seconds) => page.evaluate(([ms, speed, alongX, alongZ]) => new Promise((done) => {
  const { player } = window.__blokkit.game;
  const end = performance.now() + ms;
  let last = performance.now();
  const step = (t) => {
    const blocks = speed * Math.min(0.05, Math.max(0, (t - last) / 1000));
    player.pos.x += blocks * alongX;
    player.pos.z += blocks * alongZ;
    last = t;
    player.pos.y = 60;
    Object.assign(player.vel, { x: 0, y: 0, z: 0 });
    if (performance.now() >= end) done();
    else requestAnimationFrame(step);
  };
  step.bench = true;
  requestAnimationFrame(step);
}), [seconds * 1000, FLY_SPEED, ALONG_X, ALONG_Z]);

// Moves the feet along x, 16 blocks a frame, high over the land, to `x`;
// resolves once the rebuild queue is empty there.
const flyTo = (page, x) => page.evaluate(([target, stride]) => new Promise((done) => {
  const { player, world } = window.__blokkit.game;
  const step = () => {
    const left = target - player.pos.x;
    player.pos.x += Math.sign(left) * Math.min(stride, Math.abs(left));
    player.pos.y = 60;
    Object.assign(player.vel, { x: 0, y: 0, z: 0 });
    if (player.pos.x === target && world.store.toBuild.size === 0 && world.settled()) done();
    else requestAnimationFrame(step);
  };
  step.bench = true;
  requestAnimationFrame(step);
}), [x, STRIDE]);

// Puts the player back at the spawn column between two frames, as a death
// does, then counts the frames drawn: before the chunks `around` all have
// meshes, and before every chunk that came back is built.
const respawnFrames = (page, around) => page.evaluate((keys) => new Promise((done) => {
  const { player, world } = window.__blokkit.game;
  const { meshes, release } = world.chunkMeshes;
  const returnsBefore = release.returns;
  const seen = { frames: 0, ground: null, returned: null };
  const step = () => {
    Object.assign(player.pos, { x: 8, y: world.heightAt(8, 8) + 2, z: 8 });
    Object.assign(player.vel, { x: 0, y: 0, z: 0 });
    window.benchAfterFrame = () => {
      if (seen.ground === null && keys.every((k) => meshes.has(k))) seen.ground = seen.frames;
      if (seen.returned === null && release.returning.size === 0) seen.returned = seen.frames;
      seen.frames++;
      if (seen.ground === null || seen.returned === null) return;
      window.benchAfterFrame = null;
      done({ ground: seen.ground, returned: seen.returned, chunks: release.returns - returnsBefore });
    };
  };
  step.bench = true;
  requestAnimationFrame(step);
}), around);

// In the page: up to `count` packed chunks thawed (as a read would) and
// packed again, timed together; µs a chunk.
const thawTimes = (page, count) => page.evaluate((most) => {
  const { store } = window.__blokkit.game.world;
  const keys = [...store.held].filter(([, form]) => form.kind === 'packed').slice(0, most).map(([k]) => k);
  const spare = new Uint8Array(store.dims.CHW * store.dims.CHH * store.dims.CHD);
  const t0 = performance.now();
  for (const k of keys) store.cells(k, spare);
  const t1 = performance.now();
  for (const k of keys) store.pack(k);
  const t2 = performance.now();
  return { chunks: keys.length, thawUs: ((t1 - t0) * 1000) / keys.length, packUs: ((t2 - t1) * 1000) / keys.length };
}, count);

const fmt = (n, digits = 1) => (Number.isFinite(n) ? n.toFixed(digits) : '-');
function row(label, f, browserMB) {
  return [label.padEnd(14), String(f.chunks).padStart(7), String(f.plain).padStart(7), String(f.packed).padStart(7),
    fmt(f.packedBytes, 0).padStart(8), String(f.meshes).padStart(7), fmt(f.vertexMB).padStart(9),
    fmt(f.heapMB).padStart(8), fmt(browserMB).padStart(9), fmt(f.scriptMs).padStart(8), String(Math.round(f.x)).padStart(8),
    fmt(f.above).padStart(9), String(f.refused ?? '-').padStart(8)].join(' ');
}
const HEAD = ['minute'.padEnd(14), ' chunks', '  plain', ' packed', 'B/packed', ' meshes', 'vertex MB', ' heap MB', 'browser MB',
  'script ms', '   feet x', 'above 31', ' refused'].join(' ');

async function run(browser, url, { release, packing }) {
  const { page, context } = await newPlayer(browser, { viewport: VIEWPORT });
  await exposeGame(context);
  await context.addInitScript(instrumentPage);
  let crashed = false;
  page.on('crash', () => { crashed = true; });
  await enterWorld(page, url, RECORD);
  await page.evaluate(([on, packs, radius]) => {
    const { game } = window.__blokkit;
    game.world.chunkMeshes.release.enabled = on;
    game.world.cold.enabled = packs;
    game.world.streaming.renderDistance = radius;
  }, [release, packing, RADIUS]);
  console.log(`release ${release ? 'on' : 'off'}, packing ${packing ? 'on' : 'off'}, radius ${RADIUS}, ${VIEWPORT.width} x ${VIEWPORT.height}, ` +
    `compressed flight (${STRIDE} blocks a frame); a plain chunk holds 8192 bytes`);
  console.log(HEAD);
  await pageFigures(page);
  const cdp = await context.newCDPSession(page);
  const rows = [];
  const note = async (label) => {
    await cdp.send('HeapProfiler.collectGarbage');
    const f = { ...(await pageFigures(page)), above: await aboveFigure(page) };
    const mb = browserMemoryMB();
    rows.push({ ...f, browserMB: mb });
    console.log(row(label, f, mb));
  };
  await note('start');
  for (let m = 1; m <= MINUTES && !crashed; m++) {
    await flyFor(page, BLOCKS_PER_MINUTE, 'compressed');
    await note(String(m));
  }
  if (!crashed && REAL_SECONDS > 0) {
    console.log(`real fly speed (${FLY_SPEED} blocks/s of game time) for ${REAL_SECONDS} s of wall clock`);
    await flyRealFor(page, REAL_SECONDS);
    await note('real speed');
  }
  if (crashed) console.log('the page crashed');
  else if (packing) {
    const t = await thawTimes(page, 500);
    console.log(`${t.chunks} packed chunks thawed in ${fmt(t.thawUs)} µs and packed again in ${fmt(t.packUs)} µs a chunk`);
  }
  await context.close();
  return rows;
}

// Growth per simulated minute after the first minute, and the script time
// of the last compressed minute against the first.
function summary(label, rows) {
  const flights = rows.slice(1, MINUTES + 1);
  if (flights.length < 2) return;
  const [first, last] = [flights[0], flights[flights.length - 1]];
  const per = (key) => (last[key] - first[key]) / (flights.length - 1);
  console.log(`${label}: per minute after the first: chunks +${fmt(per('chunks'), 0)} (plain +${fmt(per('plain'), 0)}, ` +
    `packed +${fmt(per('packed'), 0)} at ${fmt(last.packedBytes, 0)} B), meshes +${fmt(per('meshes'), 0)}, ` +
    `vertex ${fmt(per('vertexMB'))} MB, heap ${fmt(per('heapMB'))} MB, browser ${fmt(per('browserMB'))} MB; ` +
    `script time per frame, last minute / first: ${fmt(last.scriptMs / first.scriptMs, 2)}; ` +
    `blocks above y = 31 per column, first minute ${fmt(first.above)}, last ${fmt(last.above)}; refused writes ${last.refused}`);
}

// The 5 x 5 chunks around the spawn column (8, 8).
const AROUND_SPAWN = [];
for (let cx = -2; cx <= 2; cx++) for (let cz = -2; cz <= 2; cz++) AROUND_SPAWN.push(packKey(cx, 0, cz));

async function respawnRun(browser, url, path, nearestFirst) {
  const { page, context } = await newPlayer(browser, { viewport: VIEWPORT });
  await exposeGame(context);
  await context.addInitScript(instrumentPage);
  await enterWorld(page, url + path, RECORD);
  await page.evaluate((on) => { window.__blokkit.game.world.chunkMeshes.release.nearestFirst = on; }, nearestFirst);
  await flyTo(page, RESPAWN_FROM);
  const figures = await respawnFrames(page, AROUND_SPAWN);
  await context.close();
  return figures;
}

async function respawns(browser, url) {
  console.log(`\nrespawn after a flight to x = ${RESPAWN_FROM}, ${VIEWPORT.width} x ${VIEWPORT.height}: frames drawn before ` +
    'the 5 x 5 chunks around the player all have meshes, and before every returned chunk is built');
  console.log(['page'.padEnd(6), 'returning chunks'.padEnd(18), 'without ground', 'until all built', 'chunks back'].join(' '));
  for (const [name, path] of PAGE_LIST) {
    for (const nearestFirst of [true, false]) {
      const f = await respawnRun(browser, url, path, nearestFirst);
      console.log([name.padEnd(6), (nearestFirst ? 'nearest first' : 'queue order').padEnd(18),
        String(f.ground).padStart(14), String(f.returned).padStart(15), String(f.chunks).padStart(11)].join(' '));
    }
  }
}

const launcher = await startLauncher();
const browser = await startBrowser();
try {
  if (MINUTES > 0 || REAL_SECONDS > 0) {
    const results = [];
    for (const [pageName, path] of PAGE_LIST) {
      for (const [runName, settings] of RUN_LIST) {
        console.log(`\n${pageName} page, ${runName}:`);
        results.push([`${pageName} ${runName}`, await run(browser, launcher.url + path, settings)]);
      }
    }
    console.log('');
    for (const [label, rows] of results) summary(label.padEnd(16), rows);
  }
  if (process.env.BENCH_RESPAWNS !== '0') await respawns(browser, launcher.url);
} finally {
  await browser.close();
  launcher.stop();
}

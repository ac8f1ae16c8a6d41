// A far view's memory in headless Chromium: render distance 16 under the
// "cosmos" preset at 320 x 200, settled at the spawn and after a flight,
// then the view shrunk at once. Prints, for each launcher given (this
// tree's build and an earlier one, each in a browser of its own): chunk
// meshes held, the vertex-array bytes the page keeps (those of the meshes
// and the spare buffers; the goal is under 64 MB), the JS heap after a
// collection, and the browser's memory; then the frames after the view
// shrinks to render distance 2 under the "low" preset: each frame's own
// work (the game's frame callback less three.js's outermost render call),
// p50 and max, and the meshes held after. Asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit \
//   BENCH_BEFORE_EXE=../older-checkout/build/release/launcher/blokkit \
//     node client/bench/far-view-bench.mjs
//   BENCH_FLIGHT=1000   blocks flown along x (default 1,000)
//   BENCH_STEP=4        blocks a frame (default 4)
//   BENCH_SHRINK_FRAMES=40   frames timed after the view shrinks
//
// Browser memory is the sum of VmRSS of the browser's processes (they share
// pages: compare the figures within one run). The JS heap is taken after a
// garbage collection through the DevTools protocol; here it includes
// ArrayBuffer storage, so it grows with the vertex arrays too. Settled: no
// chunk waits in the queue or with a worker.
import { enterWorld, exposeGame, newPlayer, startBrowser, startLauncher } from '../e2e/harness.mjs';
import { browserMemoryMB } from './browser-memory.mjs';

const BUILDS = [['with the change', process.env.BLOKKIT_EXE ?? 'build/release/launcher/blokkit'], ['before it', process.env.BENCH_BEFORE_EXE]]
  .filter(([, exe]) => exe);
const VIEWPORT = { width: 320, height: 200 };
const RECORD = { name: 'bench', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' };
const FAR = { distance: 16, quality: 'cosmos' };
const NEAR = { distance: 2, quality: 'low' };
const FLIGHT = Number(process.env.BENCH_FLIGHT ?? 1000);
const STEP = Number(process.env.BENCH_STEP ?? 4);
const SHRINK_FRAMES = Number(process.env.BENCH_SHRINK_FRAMES ?? 40);
const SETTLE_MS = 600_000;

// Runs in the page before its own script: each frame of the game's loop (the
// bench's own steps are marked `bench`) less the outermost render call.
function instrumentPage() {
  const own = [];
  window.benchOwn = own;
  let drawing = 0;
  let depth = 0;
  const timeDrawing = (renderer) => {
    const render = renderer.render.bind(renderer);
    renderer.render = (...args) => {
      const start = performance.now();
      depth += 1;
      try {
        return render(...args);
      } finally {
        depth -= 1;
        if (depth === 0) drawing += performance.now() - start;
      }
    };
    renderer.timed = true;
  };
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((t) => {
    const renderer = window.__blokkit?.view.renderer;
    if (renderer && !renderer.timed) timeDrawing(renderer);
    drawing = 0;
    const start = performance.now();
    try {
      callback(t);
    } finally {
      if (!callback.bench && window.__blokkit?.game.world) own.push(performance.now() - start - drawing);
    }
  });
}

// Chooses a preset and a render distance as the pause menu would.
const setView = (page, { distance, quality }) => page.evaluate(({ d, q }) => {
  document.querySelector(`input[name="quality"][value="${q}"]`).click();
  const { game } = window.__blokkit;
  game.world.streaming.renderDistance = d;
  game.world.ensureAround(game.player.pos.x, game.player.pos.z);
}, { d: distance, q: quality });

const settle = (page) => page.waitForFunction(() => {
  const { world } = window.__blokkit.game;
  return world.store.toBuild.size === 0 && world.settled();
}, null, { timeout: SETTLE_MS, polling: 250 });

// Meshes, the vertex-array bytes the page holds, and the JS heap.
const pageFigures = (page) => page.evaluate(() => {
  const { chunkMeshes } = window.__blokkit.game.world;
  const buffers = new Set(chunkMeshes.pool.buffers);
  for (const mesh of chunkMeshes.meshes.values()) {
    const { array } = mesh.geometry.getAttribute('position');
    if (array) buffers.add(array.buffer);
  }
  let bytes = 0;
  for (const buffer of buffers) bytes += buffer.byteLength;
  return { meshes: chunkMeshes.meshes.size, vertexMB: bytes / 2 ** 20, heapMB: performance.memory.usedJSHeapSize / 2 ** 20 };
});

// Flies the feet `blocks` along x, `step` a frame, high above the land.
const fly = (page, blocks, step) => page.evaluate(([n, s]) => new Promise((done) => {
  const { player } = window.__blokkit.game;
  const target = player.pos.x + n;
  const stepOnce = () => {
    player.pos.x = Math.min(target, player.pos.x + s);
    player.pos.y = 60;
    Object.assign(player.vel, { x: 0, y: 0, z: 0 });
    if (player.pos.x >= target) done();
    else requestAnimationFrame(stepOnce);
  };
  stepOnce.bench = true;
  requestAnimationFrame(stepOnce);
}), [blocks, step]);

const frames = (page, n) => page.evaluate((count) => new Promise((done) => {
  let left = count;
  const next = () => (--left > 0 ? requestAnimationFrame(next) : done());
  next.bench = true;
  requestAnimationFrame(next);
}), n);

async function measure(exe) {
  process.env.BLOKKIT_EXE = exe;
  const launcher = await startLauncher();
  const browser = await startBrowser();
  try {
    const { page, context } = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
    await exposeGame(context);
    await context.addInitScript(instrumentPage);
    let crashed = false;
    page.on('crash', () => { crashed = true; });
    await enterWorld(page, launcher.url, RECORD);
    const cdp = await context.newCDPSession(page);
    const note = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return { ...(await pageFigures(page)), browserMB: browserMemoryMB() };
    };
    const progress = (what) => console.error(`${new Date().toISOString().slice(11, 19)} ${exe}: ${what}`);
    await setView(page, FAR);
    await settle(page);
    await frames(page, 3);
    const settled = await note();
    progress('settled at the spawn');
    await fly(page, FLIGHT, STEP);
    const flown = await note();
    progress('flown');
    await settle(page);
    await frames(page, 3);
    const flownSettled = await note();
    progress('settled after the flight');
    await page.evaluate(() => window.benchOwn.splice(0));
    await setView(page, NEAR);
    await frames(page, SHRINK_FRAMES);
    const own = await page.evaluate(() => window.benchOwn.splice(0));
    const shrunk = await note();
    return { settled, flown, flownSettled, own, shrunk, crashed };
  } finally {
    await browser.close();
    launcher.stop();
  }
}

const fmt = (n, d = 1) => n.toFixed(d);
const figures = (label, f) => `${label.padEnd(34)} ${String(f.meshes).padStart(7)} ${fmt(f.vertexMB).padStart(10)} ${fmt(f.heapMB).padStart(9)} ${fmt(f.browserMB, 0).padStart(11)}`;
console.log(`render distance ${FAR.distance}, "${FAR.quality}", ${VIEWPORT.width} x ${VIEWPORT.height}, seed ${RECORD.seed}; ` +
  `a flight of ${FLIGHT} blocks along x at ${STEP} a frame; then render distance ${NEAR.distance} under "${NEAR.quality}"`);
for (const [name, exe] of BUILDS) {
  const r = await measure(exe);
  console.log(`\n${name} (${exe})${r.crashed ? ': the page crashed' : ''}`);
  console.log(`${''.padEnd(34)} ${' meshes'} ${'vertex MB'.padStart(10)} ${'heap MB'.padStart(9)} ${'browser MB'.padStart(11)}`);
  console.log(figures('settled at the spawn', r.settled));
  console.log(figures(`after ${FLIGHT} blocks`, r.flown));
  console.log(figures(`after ${FLIGHT} blocks, settled`, r.flownSettled));
  console.log(figures(`view shrunk, ${SHRINK_FRAMES} frames on`, r.shrunk));
  const sorted = [...r.own].sort((a, b) => a - b);
  const p50 = sorted[Math.floor(sorted.length / 2)] ?? NaN;
  console.log(`view shrunk: each frame's own work, ms: ${r.own.slice(0, 12).map((t) => fmt(t)).join(' ')} ...; ` +
    `p50 ${fmt(p50)}, max ${fmt(sorted.at(-1) ?? NaN)} over ${r.own.length} frames`);
}

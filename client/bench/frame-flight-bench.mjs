// Terrain and meshes beside the frame: the job workers against the page's
// one thread, in the same run, in headless Chromium at 320 × 200. Prints
// figures; asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/frame-flight-bench.mjs
//   BENCH_SECONDS=n   seconds of each flight (default 12)
//   BENCH_PAGES=main,lite    the pages (default both)
//   BENCH_WORKERS=0,1,2,4    worker counts of the world start (0: one thread;
//                     a count other than the page's own starts its workers at
//                     Play, without the warm-up the page's own get in the menus)
//   BENCH_STARTS=n    world starts of each count, the median printed (default 3)
//   BENCH_FLIGHT=0    leaves the flights out
//   BENCH_EARLY_COMPILE=0   shader programs made at the first draw, not while
//                     the world is made (the software GPU process then takes
//                     no core during the world start)
//
// The pages run as a player's do, without shader error checks: a check waits
// on the page's thread for each program's link, which a player's page never
// does. The world start's script is read the moment its first frame has run
// (the page calls the bench back), and Play is clicked as a mouse would: a
// locator's click or wait runs the driver's own script in the page, which the
// browser counts with the page's.
//
// Two parts on each page:
// - world start, for each worker count: the page thread's script time from
//   the Play click to the world's first frame (Chromium's ScriptDuration),
//   and the wall time from the click (the event's time stamp) to the start
//   of the first frame, which is what a player waits;
// - flight: the player flies at 10 blocks/s over fresh land, along x and
//   along the diagonal, with the page's own worker count and with none;
//   each frame's script is the game's frame callback, timed inside the page
//   with performance.now() (the flight's own steps are not counted). Prints
//   p50 / p90 / p99 / max and the frames over 16.7 ms, then p99 and max of
//   the frame less its three.js render call (drawing: software WebGL here).
// Then on the main page, with its workers and with none: a flight at 16
// blocks a frame to x = 1,520 at the low preset, a pause, and the cosmos
// preset chosen: the time of the choice's handler (the chunks its thinner
// fog brings back are built in it, or sent to the workers), and how long
// until they are all back (BENCH_PRESET=0 leaves this out).
// Each flight and each start has a fresh page. Work the workers' answers
// take on the page's thread (taking a mesh into the scene) runs between
// frames and is not in the frame's figure.

import { enterWorld, exposeGame, newPlayer, startBrowser, startLauncher } from '../e2e/harness.mjs';

process.env.BLOKKIT_EXE ??= 'build/release/launcher/blokkit';
const SECONDS = Number(process.env.BENCH_SECONDS ?? 12);
const STARTS = Number(process.env.BENCH_STARTS ?? 3);
const VIEWPORT = { width: 320, height: 200 };
const FLY_SPEED = 10; // blocks/s, creative flight with Shift held
const FRAME_MS = 1000 / 60;
const RECORD = { name: 'bench', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' };
const PAGES = { main: '', lite: 'sounds/' };
const PAGE_LIST = (process.env.BENCH_PAGES ?? 'main,lite').split(',');
const WORKER_COUNTS = (process.env.BENCH_WORKERS ?? '0,1,2,4').split(',').map(Number);
const DIRECTIONS = { 'along x': [1, 0], diagonal: [Math.SQRT1_2, Math.SQRT1_2] };
const PRESET_PART = process.env.BENCH_PRESET !== '0';
const FLIGHT_PART = process.env.BENCH_FLIGHT !== '0';
const EARLY_COMPILE = process.env.BENCH_EARLY_COMPILE !== '0';
const PRESET_FROM = 1520; // feet x where the preset is chosen

// Runs in the page before its own script: the Play click's time, the start
// of the world's first frame, and the script time of every frame of the
// game's loop (the bench's own steps are marked `bench`), and of that the
// time in three.js's outermost render call (`drawing`).
function instrumentPage() {
  const marks = { frames: [], drawing: [], click: null, firstFrame: null };
  window.benchMarks = marks;
  let told = false;
  window.addEventListener('click', (event) => (marks.click = event.timeStamp), true);
  let drawing = 0;
  // The mirror water plane calls render again inside the outer call: only
  // the outermost call counts, or its time would be taken off twice.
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
  // After the first frame of a world start that calls the bench back, the
  // game's frames wait, so that none runs before the count is read.
  window.requestAnimationFrame = (callback) => (told && window.benchFirstFrame ? 0 : request((t) => {
    const renderer = window.__blokkit?.view.renderer;
    if (renderer && !renderer.timed) timeDrawing(renderer);
    drawing = 0;
    const worldFrame = !callback.bench && window.__blokkit?.game.world;
    const first = worldFrame && !told;
    if (worldFrame) told = true;
    const start = performance.now();
    try {
      callback(t);
    } finally {
      if (worldFrame) {
        marks.firstFrame ??= start;
        marks.frames.push(performance.now() - start);
        marks.drawing.push(drawing);
        if (first) window.benchFirstFrame?.();
      }
    }
  }));
}

// The page thread's script time so far (Chromium's own count, in ms).
async function scriptMs(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return 1000 * metrics.find((m) => m.name === 'ScriptDuration').value;
}

// beforeClick: the page thread's script time just before Play.
async function openWorld(browser, url, workers) {
  const { page, context } = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
  await context.addInitScript(instrumentPage);
  await exposeGame(context);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  let beforeClick = 0;
  await enterWorld(page, url, RECORD, {
    beforePlay: async () => {
      await page.evaluate(([count, early]) => {
        Object.assign(window.__blokkit.view.debug, { workers: count, earlyCompile: early });
      }, [workers, EARLY_COMPILE]);
      beforeClick = await scriptMs(cdp);
    },
    timeout: 300_000,
  });
  return { page, context, cdp, beforeClick };
}

// Waits until nothing is queued or out with the workers, then flies.
const fly = (page, seconds, [dx, dz]) => page.evaluate(([ms, speed, ux, uz]) => new Promise((done) => {
  const { player, world } = window.__blokkit.game;
  const settle = () => {
    if (world.store.toBuild.size > 0 || !world.settled()) {
      requestAnimationFrame(settle);
      return;
    }
    window.benchMarks.frames.length = 0;
    window.benchMarks.drawing.length = 0;
    const end = performance.now() + ms;
    let last = performance.now();
    const step = (t) => {
      const moved = speed * Math.min(0.05, Math.max(0, (t - last) / 1000));
      last = t;
      player.pos.x += moved * ux;
      player.pos.z += moved * uz;
      player.pos.y = 60;
      Object.assign(player.vel, { x: 0, y: 0, z: 0 });
      if (performance.now() >= end) done({ frames: window.benchMarks.frames.slice(), drawing: window.benchMarks.drawing.slice() });
      else requestAnimationFrame(step);
    };
    step.bench = true;
    requestAnimationFrame(step);
  };
  settle.bench = true;
  requestAnimationFrame(settle);
}), [seconds * 1000, FLY_SPEED, dx, dz]);

// Low preset, a compressed flight, a pause; then the cosmos radio clicked
// inside the page, its handler timed, and the wait until no chunk is queued
// or out with the workers, while still paused.
const presetWhilePaused = (page, x) => page.evaluate((target) => new Promise((done) => {
  const { game } = window.__blokkit;
  const { player, world } = game;
  const radio = (q) => document.querySelector(`input[name="quality"][value="${q}"]`);
  radio('low').click();
  const step = () => {
    player.pos.x = Math.min(target, player.pos.x + 16);
    player.pos.y = 60;
    Object.assign(player.vel, { x: 0, y: 0, z: 0 });
    if (player.pos.x < target || world.store.toBuild.size > 0 || !world.settled()) {
      requestAnimationFrame(step);
      return;
    }
    game.paused = true;
    const meshes = world.chunkMeshes.meshes.size;
    const start = performance.now();
    radio('cosmos').click();
    const handlerMs = performance.now() - start;
    const back = () => {
      if (!world.settled()) {
        setTimeout(back, 5);
        return;
      }
      done({ handlerMs, allBackMs: performance.now() - start, back: world.chunkMeshes.meshes.size - meshes, queued: world.store.toBuild.size });
    };
    back();
  };
  step.bench = true;
  requestAnimationFrame(step);
}), x);

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

function frameFigures(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const ms = (v) => `${v.toFixed(1)} ms`;
  return [
    ms(quantile(sorted, 0.5)), ms(quantile(sorted, 0.9)), ms(quantile(sorted, 0.99)), ms(sorted[sorted.length - 1]),
    `${times.filter((t) => t > FRAME_MS).length} of ${times.length}`,
  ];
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Until the first frame: the wall time a player waits, and the page
// thread's script time (all of it since Play, less the frames drawn since).
async function worldStart(browser, url, workers) {
  const { page, context } = await newPlayer(browser, { viewport: VIEWPORT, shaderChecks: false });
  try {
    await context.addInitScript(instrumentPage);
    await exposeGame(context);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    let script = null;
    let atFirstFrame;
    const firstFrame = new Promise((done) => (atFirstFrame = done));
    await page.exposeBinding('benchFirstFrame', async () => {
      script ??= await scriptMs(cdp);
      atFirstFrame();
    });
    await page.goto(url);
    await page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), RECORD);
    await page.click('#btnPlay1');
    await page.evaluate(([count, early]) => {
      Object.assign(window.__blokkit.view.debug, { workers: count, earlyCompile: early });
    }, [workers, EARLY_COMPILE]);
    const play = page.locator(`#worldList .wrow:has-text("${RECORD.name}") button:text-is("Play")`);
    await play.scrollIntoViewIfNeeded();
    const box = await play.boundingBox();
    const beforeClick = await scriptMs(cdp);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await firstFrame;
    const { click, firstFrame: firstAt, frames } = await page.evaluate(() => window.benchMarks);
    return { wall: firstAt - click, script: script - beforeClick - frames[0] };
  } finally {
    await context.close();
  }
}

async function main() {
  const launcher = await startLauncher();
  const browser = await startBrowser();
  try {
    for (const name of PAGE_LIST) {
      const url = launcher.url + PAGES[name];
      console.log(`\n${name} page, ${VIEWPORT.width} × ${VIEWPORT.height}, seed ${RECORD.seed}`);
      const starts = new Map();
      // Counts take turns, so a busy spell of the machine falls on all.
      for (let i = 0; i < STARTS; i++) {
        for (const workers of WORKER_COUNTS) {
          const run = await worldStart(browser, url, workers);
          if (!starts.has(workers)) starts.set(workers, { wall: [], script: [] });
          starts.get(workers).wall.push(run.wall);
          starts.get(workers).script.push(run.script);
        }
      }
      const alone = starts.get(0);
      const share = (runs, key) => (alone ? (median(runs[key]) / median(alone[key])).toFixed(2) : '-');
      console.log('| workers | script on the page thread (median) | of one thread | Play to first frame (median) | of one thread |');
      console.log('|---|---|---|---|---|');
      for (const [workers, runs] of starts) {
        console.log(`| ${workers === 0 ? 'none (one thread)' : workers} | ${median(runs.script).toFixed(0)} ms | ${share(runs, 'script')} | ${median(runs.wall).toFixed(0)} ms | ${share(runs, 'wall')} |`);
      }
      if (FLIGHT_PART) {
        console.log(`\n| flight, ${SECONDS} s at ${FLY_SPEED} blocks/s | workers | p50 | p90 | p99 | max | frames over 16.7 ms | p99 without drawing | max without drawing |`);
        console.log('|---|---|---|---|---|---|---|---|---|');
        for (const [direction, dir] of Object.entries(DIRECTIONS)) {
          for (const workers of [null, 0]) {
            const { page, context } = await openWorld(browser, url, workers);
            try {
              const { frames, drawing } = await fly(page, SECONDS, dir);
              const count = workers ?? (await page.evaluate(() => Math.max(1, navigator.hardwareConcurrency - 1)));
              const game = frames.map((ms, i) => ms - drawing[i]);
              console.log(`| ${direction} | ${workers === 0 ? 'none' : count} | ${frameFigures(frames).join(' | ')} | ${frameFigures(game).slice(2, 4).join(' | ')} |`);
            } finally {
              await context.close();
            }
          }
        }
      }
      if (name !== 'main' || !PRESET_PART) continue;
      console.log(`\n| cosmos chosen while paused at x = ${PRESET_FROM} | workers | handler | until all are back | meshes back | left queued |`);
      console.log('|---|---|---|---|---|---|');
      for (const workers of [null, 0]) {
        const { page, context } = await openWorld(browser, url, workers);
        try {
          const r = await presetWhilePaused(page, PRESET_FROM);
          console.log(`| low → cosmos | ${workers === 0 ? 'none' : 'page\'s own'} | ${r.handlerMs.toFixed(0)} ms | ${r.allBackMs.toFixed(0)} ms | ${r.back} | ${r.queued} |`);
        } finally {
          await context.close();
        }
      }
    }
  } finally {
    await browser.close();
    await launcher.stop();
  }
}

await main();

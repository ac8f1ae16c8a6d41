// World start in headless Chromium (software WebGL on this machine), timed
// inside the page with performance.now(), at two window sizes. Prints
// figures; asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/world-start-bench.mjs
//   (BENCH_SECONDS=n: how long the frame rate is counted, default 10)
//
// Three parts, so that a slower start shows where it went:
// - world start in script: from the Play click (the event's time stamp) to
//   the start of the world's first frame, that is the "Generating world"
//   notice, scene set-up and spawn;
// - first frame drawn: from the start of that frame's steps to the next
//   animation frame, which the browser grants only once the frame is drawn;
// - steady frame time: frames standing at the spawn, counted after the
//   player has landed and the rebuild queue has emptied.
// The driver only waits for the page's figures; its polling is not timed.
// Both pages are measured at each size, the same seed in the same run, with
// the lite page's figures as ratios to the main page's. Then, at the first
// size, on the main page: the cost of the mirror water plane, which draws the
// scene a second time, as the steady frame time with the plane shown and
// hidden (through the page's test hook) in alternating runs at the start
// preset; and the steady frame time under each graphics preset, chosen
// through the pause menu as a player would ("medium" is the start).

import { exposeGame, newPlayer, startBrowser, startLauncher } from '../e2e/harness.mjs';

process.env.BLOKKIT_EXE ??= 'build/release/launcher/blokkit';
const SIZES = [{ width: 1280, height: 720 }, { width: 640, height: 360 }];
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const SETTLE_SECONDS = 3;
const RECORD = { name: 'bench', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' };
const PAGES = [{ name: 'main', path: '' }, { name: 'lite', path: 'sounds/' }];

// Runs in the page before its own script. The frame loop is the animation
// frame callback that asks for the next frame for itself; its first run is
// the world's first frame.
function instrumentPage() {
  const marks = {};
  window.benchMarks = marks;
  window.addEventListener('click', (event) => (marks.click = event.timeStamp), true);
  const request = window.requestAnimationFrame.bind(window);
  let running = null;
  window.requestAnimationFrame = (callback) => {
    if (running?.callback === callback) running.loops = true;
    return request((t) => {
      const run = { callback, start: performance.now(), loops: false };
      running = run;
      try {
        callback(t);
      } finally {
        running = null;
      }
      if (run.loops && marks.frameStart === undefined) {
        marks.frameStart = run.start;
        request(() => (marks.frameShown = performance.now()));
      }
    });
  };
}

function countFrames([settleSeconds, seconds]) {
  return new Promise((done) => {
    let frames = 0;
    let start;
    const settled = performance.now() + settleSeconds * 1000;
    const count = (t) => {
      if (start === undefined) {
        if (performance.now() >= settled) start = t;
      } else frames++;
      if (start === undefined || t - start < seconds * 1000) requestAnimationFrame(count);
      else done({ frames, ms: t - start });
    };
    requestAnimationFrame(count);
  });
}

const PRESETS = ['low', 'medium', 'high', 'cosmos'];
const MIRROR_ROUNDS = 2;

// Alternates runs with the water plane shown and hidden, so that a machine
// that slows down or speeds up during the runs weighs on both alike.
async function mirrorCost(page) {
  const ms = { shown: [], hidden: [] };
  for (let round = 0; round < MIRROR_ROUNDS; round++) {
    for (const shown of [true, false]) {
      await page.evaluate((v) => {
        window.__blokkit.view.water.visible = v;
      }, shown);
      const run = await page.evaluate(countFrames, [1, SECONDS]);
      ms[shown ? 'shown' : 'hidden'].push(run.ms / run.frames);
    }
  }
  await page.evaluate(() => {
    window.__blokkit.view.water.visible = true;
  });
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
  return { shownMs: mean(ms.shown), hiddenMs: mean(ms.hidden) };
}

// Escape, Settings, the preset's radio, Escape: the world runs on with it.
async function choosePreset(page, quality) {
  await page.keyboard.press('Escape');
  if (await page.isVisible('#btnSettings')) await page.click('#btnSettings');
  await page.check(`input[name="quality"][value="${quality}"]`);
  await page.keyboard.press('Escape');
}

async function measure(browser, url, viewport, { presets = false } = {}) {
  const { context, page } = await newPlayer(browser, { viewport });
  await context.addInitScript(instrumentPage);
  await exposeGame(context);
  await page.goto(url);
  await page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), RECORD);
  await page.click('#btnPlay1');
  await page.click('#worldList .wrow button:text-is("Play")');
  await page.waitForFunction(() => window.benchMarks.frameShown !== undefined, null, { timeout: 300_000, polling: 100 });
  const marks = await page.evaluate(() => window.benchMarks);
  const { frames, ms } = await page.evaluate(countFrames, [SETTLE_SECONDS, SECONDS]);
  const mirror = presets ? await mirrorCost(page) : null;
  const byPreset = {};
  for (const quality of presets ? PRESETS : []) {
    await choosePreset(page, quality);
    const run = await page.evaluate(countFrames, [1, SECONDS]);
    byPreset[quality] = run.ms / run.frames;
  }
  await context.close();
  return { startMs: marks.frameStart - marks.click, firstFrameMs: marks.frameShown - marks.frameStart, frameMs: ms / frames, mirror, byPreset };
}

const launcher = await startLauncher();
const browser = await startBrowser();
try {
  const columns = ['page', 'window', 'world start in script', 'first frame drawn', 'Play -> drawn', 'steady frame time', 'fps'];
  const widths = [5, 10, 22, 18, 14, 18, 6];
  const row = (cells) => cells.map((cell, i) => (i > 1 ? String(cell).padStart(widths[i]) : String(cell).padEnd(widths[i]))).join(' ');
  const ms = (value) => `${value.toFixed(0)} ms`;
  console.log(row(columns));
  let byPreset = {};
  let mirror = null;
  const ratios = [];
  for (const [i, size] of SIZES.entries()) {
    const results = {};
    for (const { name, path } of PAGES) {
      const result = await measure(browser, launcher.url + path, size, { presets: i === 0 && name === 'main' });
      const { startMs, firstFrameMs, frameMs } = result;
      results[name] = { ...result, drawnMs: startMs + firstFrameMs };
      console.log(
        row([name, `${size.width}x${size.height}`, ms(startMs), ms(firstFrameMs), ms(startMs + firstFrameMs), `${frameMs.toFixed(0)} ms`, (1000 / frameMs).toFixed(1)]),
      );
      if (i === 0 && name === 'main') ({ byPreset, mirror } = result);
    }
    const { main, lite } = results;
    ratios.push(`${size.width}x${size.height}: Play -> drawn ${(lite.drawnMs / main.drawnMs).toFixed(2)}, fps ${(main.frameMs / lite.frameMs).toFixed(2)}`);
  }
  console.log('\nlite page / main page');
  for (const line of ratios) console.log(line);
  const { shownMs, hiddenMs } = mirror;
  console.log(`\nmirror water plane on the main page, "medium", ${SIZES[0].width}x${SIZES[0].height}, ${MIRROR_ROUNDS} alternating runs each`);
  console.log(`shown    ${ms(shownMs).padStart(8)} ${(1000 / shownMs).toFixed(1).padStart(6)} fps`);
  console.log(`hidden   ${ms(hiddenMs).padStart(8)} ${(1000 / hiddenMs).toFixed(1).padStart(6)} fps`);
  console.log(`cost     ${ms(shownMs - hiddenMs).padStart(8)} ${`${((shownMs / hiddenMs - 1) * 100).toFixed(0)} %`.padStart(6)} of the frame without it`);
  console.log(`\nsteady frame time of the main page by graphics preset, ${SIZES[0].width}x${SIZES[0].height}`);
  for (const [quality, frameMs] of Object.entries(byPreset)) {
    console.log(`${quality.padEnd(8)} ${`${frameMs.toFixed(0)} ms`.padStart(8)} ${(1000 / frameMs).toFixed(1).padStart(6)} fps`);
  }
} finally {
  await browser.close();
  launcher.stop();
}

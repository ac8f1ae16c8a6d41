// World start in headless Chromium (software WebGL on this machine), timed
// inside the page with performance.now(), at two window sizes. Prints
// figures; asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/world-start-bench.mjs
//   (BENCH_SECONDS=n: how long the frame rate is counted, default 10;
//   BENCH_START_ONLY=1: the world starts only, without the mirror and presets)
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
// the lite page's figures as ratios to the main page's; each page twice,
// "before" with its shader programs made at their first draw and "after"
// with them made while the world is generated (through the page's test
// hook), and for each the first frame's script split by pass, with its waits
// for program links and its uploads, and the GPU work after it. The pages run
// as a player's, without shader error checks. Then, at the first
// size, on the main page: the cost of the mirror water plane, which draws the
// scene a second time, as the steady frame time with the plane shown and
// hidden (through the page's test hook) in alternating runs at the start
// preset; and the steady frame time under each graphics preset, chosen
// through the pause menu as a player would ("medium" is the start).

import { exposeGame, newPlayer, startBrowser, startLauncher } from '../e2e/harness.mjs';

process.env.BLOKKIT_EXE ??= 'build/release/launcher/blokkit';
const SIZES = [{ width: 1280, height: 720 }, { width: 640, height: 360 }];
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const START_ONLY = process.env.BENCH_START_ONLY === '1';
const SETTLE_SECONDS = 3;
const RECORD = { name: 'bench', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' };
const PAGES = [{ name: 'main', path: '' }, { name: 'lite', path: 'sounds/' }];

// Runs in the page before its own script. The frame loop is the animation
// frame callback that asks for the next frame for itself; its first run is
// the world's first frame. That frame's script is split by pass (the shadow
// pass, the mirror's reflection pass, the rest of the render), and in each
// pass the time spent waiting for program links (the first question about a
// program waits for its link) and in buffer and texture uploads is summed.
// Then a one-pixel read waits for the GPU process to finish the frame.
function instrumentPage() {
  const marks = {};
  window.benchMarks = marks;
  window.addEventListener('click', (event) => (marks.click = event.timeStamp), true);
  const split = { passes: {}, links: 0, gpuMs: 0 };
  marks.split = split;
  const stack = [];
  let measuring = false;
  const cell = (pass) => (split.passes[pass] ??= { ms: 0, linkWaitMs: 0, uploadMs: 0, uploads: 0, uploadBytes: 0 });
  const proto = WebGL2RenderingContext.prototype;
  const timeCalls = (names, add) => {
    for (const name of names) {
      const original = proto[name];
      proto[name] = function timed(...args) {
        if (!measuring) return original.apply(this, args);
        const start = performance.now();
        try {
          return original.apply(this, args);
        } finally {
          add(cell(stack.at(-1) ?? 'outside'), performance.now() - start, name, args);
        }
      };
    }
  };
  const programQueries = ['getProgramParameter', 'getProgramInfoLog', 'getShaderParameter', 'getShaderInfoLog',
    'getActiveUniform', 'getUniformLocation', 'getActiveAttrib', 'getAttribLocation'];
  timeCalls(programQueries, (c, ms) => (c.linkWaitMs += ms));
  timeCalls(['bufferData', 'bufferSubData', 'texImage2D', 'texSubImage2D', 'texStorage2D'], (c, ms, name, args) => {
    c.uploadMs += ms;
    c.uploads++;
    const data = name === 'bufferSubData' ? args[2] : name === 'bufferData' ? args[1] : null;
    c.uploadBytes += typeof data === 'number' ? data : (data?.byteLength ?? 0);
  });
  timeCalls(['linkProgram'], () => split.links++);
  const timePass = (object, key, pass) => {
    const original = object[key];
    object[key] = function pass_(...args) {
      if (!measuring || stack.includes(pass)) return original.apply(this, args);
      stack.push(pass);
      const start = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        cell(pass).ms += performance.now() - start;
        stack.pop();
      }
    };
  };
  const request = window.requestAnimationFrame.bind(window);
  let running = null;
  window.requestAnimationFrame = (callback) => {
    if (running?.callback === callback) running.loops = true;
    return request((t) => {
      const run = { callback, start: performance.now(), loops: false };
      const view = window.__blokkit?.view;
      measuring = marks.frameStart === undefined && Boolean(view?.renderer);
      if (measuring && !split.wrapped) {
        split.wrapped = true;
        timePass(view.renderer, 'render', 'render');
        timePass(view.renderer.shadowMap, 'render', 'shadow');
        if (view.water) timePass(view.water, 'onBeforeRender', 'mirror');
      }
      running = run;
      try {
        callback(t);
      } finally {
        running = null;
        measuring = false;
      }
      if (run.loops && marks.frameStart === undefined) {
        marks.frameStart = run.start;
        marks.frameScript = performance.now() - run.start;
        const gl = view.renderer.getContext();
        const start = performance.now();
        gl.getError();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        split.gpuMs = performance.now() - start;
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
  // Frames of several seconds under software rendering slow the click down.
  await page.check(`input[name="quality"][value="${quality}"]`, { timeout: 180_000 });
  await page.keyboard.press('Escape');
}

// earlyCompile: whether the page makes the first frame's shader programs
// before the spawn (the page's own choice) or at their first draw.
// steady: whether the steady frame time is counted.
// Each run has a browser of its own: the GPU process keeps the programs it
// has linked, and a second world start in the same browser would find them.
async function measure(url, viewport, { presets = false, earlyCompile = true, steady = true } = {}) {
  const browser = await startBrowser();
  try {
    return await measureIn(browser, url, viewport, { presets, earlyCompile, steady });
  } finally {
    await browser.close();
  }
}

async function measureIn(browser, url, viewport, { presets, earlyCompile, steady }) {
  // As a player's page: no shader error checks, which wait for every link.
  const { context, page } = await newPlayer(browser, { viewport, shaderChecks: false });
  await context.addInitScript(instrumentPage);
  await exposeGame(context);
  await page.goto(url);
  await page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), RECORD);
  await page.evaluate((on) => {
    window.__blokkit.view.debug.earlyCompile = on;
  }, earlyCompile);
  await page.click('#btnPlay1');
  await page.click('#worldList .wrow button:text-is("Play")');
  await page.waitForFunction(() => window.benchMarks.frameShown !== undefined, null, { timeout: 300_000, polling: 100 });
  const marks = await page.evaluate(() => window.benchMarks);
  const { frames, ms } = steady ? await page.evaluate(countFrames, [SETTLE_SECONDS, SECONDS]) : { frames: 1, ms: NaN };
  const mirror = presets ? await mirrorCost(page) : null;
  const byPreset = {};
  for (const quality of presets ? PRESETS : []) {
    await choosePreset(page, quality);
    const run = await page.evaluate(countFrames, [1, SECONDS]);
    byPreset[quality] = run.ms / run.frames;
  }
  await context.close();
  return {
    startMs: marks.frameStart - marks.click,
    firstFrameMs: marks.frameShown - marks.frameStart,
    frameMs: ms / frames,
    mirror,
    byPreset,
    split: { ...marks.split, scriptMs: marks.frameScript },
  };
}

const MODES = [{ label: 'before', earlyCompile: false }, { label: 'after', earlyCompile: true }];

// The first frame's script by pass, with the link waits and uploads in each;
// "main" is the render less its shadow and mirror passes.
function splitLine(split) {
  const passes = { shadow: null, mirror: null, main: null, outside: null, ...split.passes };
  const render = passes.render ?? { ms: 0, linkWaitMs: 0, uploadMs: 0, uploads: 0, uploadBytes: 0 };
  passes.main = { ...render, ms: render.ms - (passes.shadow?.ms ?? 0) - (passes.mirror?.ms ?? 0) };
  delete passes.render;
  const all = Object.values(passes).filter(Boolean);
  const sum = (key) => all.reduce((total, c) => total + c[key], 0);
  const f = (v) => v.toFixed(0).padStart(4);
  const pass = (name) => (passes[name] ? `${name} ${f(passes[name].ms)} (links ${f(passes[name].linkWaitMs)}, uploads ${f(passes[name].uploadMs)})` : `${name} -`);
  return [
    `script ${f(split.scriptMs)} ms`,
    `link waits ${f(sum('linkWaitMs'))} ms for ${split.links} links`,
    `uploads ${f(sum('uploadMs'))} ms, ${sum('uploads')} calls, ${(sum('uploadBytes') / 1e6).toFixed(1)} MB`,
    `${pass('shadow')}, ${pass('mirror')}, ${pass('main')}`,
    `GPU after script ${f(split.gpuMs)} ms`,
  ].join(' | ');
}

const launcher = await startLauncher();
try {
  const columns = ['page', 'window', 'shaders', 'world start in script', 'first frame drawn', 'Play -> drawn', 'steady frame time', 'fps'];
  const widths = [5, 10, 7, 22, 18, 14, 18, 6];
  const row = (cells) => cells.map((cell, i) => (i > 2 ? String(cell).padStart(widths[i]) : String(cell).padEnd(widths[i]))).join(' ');
  const ms = (value) => (Number.isNaN(value) ? '-' : `${value.toFixed(0)} ms`);
  console.log('shaders: "before" makes each program at its first draw, "after" while the world is generated');
  console.log(row(columns));
  let byPreset = {};
  let mirror = null;
  const ratios = [];
  const splits = [];
  for (const [i, size] of SIZES.entries()) {
    const results = {};
    for (const { name, path } of PAGES) {
      for (const { label, earlyCompile } of MODES) {
        const first = i === 0 && name === 'main' && earlyCompile && !START_ONLY;
        const result = await measure(launcher.url + path, size, { presets: first, earlyCompile, steady: earlyCompile });
        const { startMs, firstFrameMs, frameMs } = result;
        const win = `${size.width}x${size.height}`;
        console.log(
          row([name, win, label, ms(startMs), ms(firstFrameMs), ms(startMs + firstFrameMs), ms(frameMs), Number.isNaN(frameMs) ? '-' : (1000 / frameMs).toFixed(1)]),
        );
        splits.push(`${name.padEnd(5)} ${win.padEnd(9)} ${label.padEnd(6)} ${splitLine(result.split)}`);
        if (earlyCompile) results[name] = { ...result, drawnMs: startMs + firstFrameMs };
        if (first) ({ byPreset, mirror } = result);
      }
    }
    const { main, lite } = results;
    ratios.push(`${size.width}x${size.height}: Play -> drawn ${(lite.drawnMs / main.drawnMs).toFixed(2)}, fps ${(main.frameMs / lite.frameMs).toFixed(2)}`);
  }
  console.log('\nfirst frame, in the page: script by pass (of which link waits and uploads), then the GPU work after it');
  for (const line of splits) console.log(line);
  console.log('\nlite page / main page ("after")');
  for (const line of ratios) console.log(line);
  if (mirror) {
    const { shownMs, hiddenMs } = mirror;
    console.log(`\nmirror water plane on the main page, "medium", ${SIZES[0].width}x${SIZES[0].height}, ${MIRROR_ROUNDS} alternating runs each`);
    console.log(`shown    ${ms(shownMs).padStart(8)} ${(1000 / shownMs).toFixed(1).padStart(6)} fps`);
    console.log(`hidden   ${ms(hiddenMs).padStart(8)} ${(1000 / hiddenMs).toFixed(1).padStart(6)} fps`);
    console.log(`cost     ${ms(shownMs - hiddenMs).padStart(8)} ${`${((shownMs / hiddenMs - 1) * 100).toFixed(0)} %`.padStart(6)} of the frame without it`);
    console.log(`\nsteady frame time of the main page by graphics preset, ${SIZES[0].width}x${SIZES[0].height}`);
    for (const [quality, frameMs] of Object.entries(byPreset)) {
      console.log(`${quality.padEnd(8)} ${`${frameMs.toFixed(0)} ms`.padStart(8)} ${(1000 / frameMs).toFixed(1).padStart(6)} fps`);
    }
  }
} finally {
  launcher.stop();
}

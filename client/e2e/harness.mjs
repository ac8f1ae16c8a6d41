// Runs the game as a player would: the built launcher serves the pages, and
// Debian's Chromium, headless and driven by playwright-core, opens them. Each
// player gets a browser context of its own; the CDN scripts are answered from
// node_modules, and no other request leaves the machine.

import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// CDN files by URL path, whichever host serves them.
const cdnFiles = {
  '/three@0.149.0/build/three.min.js': 'node_modules/three/build/three.min.js',
  '/peerjs@1.5.2/dist/peerjs.min.js': 'node_modules/peerjs/dist/peerjs.min.js',
};

const launchArgs = [
  '--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export function launcherPath() {
  const exe = process.env.BLOKKIT_EXE;
  if (!exe) throw new Error('BLOKKIT_EXE must name the built launcher');
  return exe;
}

// Starts the launcher with a PATH whose only browser records its arguments and
// opens nothing. Resolves once the log names the URL.
export async function startLauncher() {
  const scratch = mkdtempSync(join(tmpdir(), 'blokkit-e2e-'));
  const fake = join(scratch, 'chromium');
  writeFileSync(fake, '#!/bin/sh\nprintf \'%s\\n\' "$@" > "$0.args"\n');
  chmodSync(fake, 0o755);
  const child = spawn(launcherPath(), [], { env: { ...process.env, PATH: scratch }, stdio: ['ignore', 'ignore', 'pipe'] });
  const url = await new Promise((done, fail) => {
    let log = '';
    child.stderr.on('data', (d) => {
      log += d;
      const m = /Blokkit startuje na (http:\/\/127\.0\.0\.1:\d+\/)/.exec(log);
      if (m) done(m[1]);
    });
    child.on('exit', (code) => fail(new Error(`launcher exited with ${code}: ${log}`)));
  });
  return {
    url,
    stop() {
      child.kill();
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

export function startBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: launchArgs });
}

// A fresh browser context: its own storage, and the outside world answered
// from node_modules or refused. `outside` collects the refused URLs; with
// `cdn` false the CDN scripts are refused too, as on a machine offline.
// `answers` maps more URL paths, whatever the host, to { contentType, body }.
// With `shaderChecks` (the default) the page checks every shader program's
// link, and entering a world fails on a shader error; a player's page, and so
// a benchmark, goes without the checks.
export async function newPlayer(browser, { viewport = { width: 1280, height: 720 }, cdn = true, answers = {}, shaderChecks = true } = {}) {
  const context = await browser.newContext({ viewport });
  if (shaderChecks) await checkShaders(context);
  const outside = [];
  await context.route(/^https?:\/\//, (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    if (answers[url.pathname]) return route.fulfill({ status: 200, ...answers[url.pathname] });
    const file = cdn && cdnFiles[url.pathname];
    if (file) {
      return route.fulfill({ status: 200, contentType: 'application/javascript', body: readFileSync(join(root, file), 'utf8') });
    }
    outside.push(url.href);
    return route.abort();
  });
  const page = await context.newPage();
  return { context, page, outside };
}

// three.js reports a program that does not compile or link on the console.
const SHADER_ERROR = /THREE\.WebGLProgram: Shader Error/;
const shaderErrors = new WeakMap();

// Turns the page's shader error checks on through its test hook, and keeps
// the errors that its pages report.
async function checkShaders(context) {
  await context.addInitScript(() => {
    const earlier = window.__blokkitTest;
    window.__blokkitTest = (hooks) => {
      hooks.view.debug.checkShaderErrors = true;
      earlier?.(hooks);
    };
  });
  context.on('page', (page) => {
    const errors = [];
    shaderErrors.set(page, errors);
    page.on('console', (message) => {
      if (message.type() === 'error' && SHADER_ERROR.test(message.text())) errors.push(message.text());
    });
  });
}

// Lets the tests of this context read and steer the running game: the page
// hands its `game`, `view` and `net` records to window.__blokkit.
export function exposeGame(context) {
  return context.addInitScript(() => {
    const earlier = window.__blokkitTest;
    window.__blokkitTest = (hooks) => {
      earlier?.(hooks);
      window.__blokkit = hooks;
    };
  });
}

// One launcher and one browser for the tests of a file: started before the
// first test, ended after the last. Read `session.launcher` and
// `session.browser` inside the tests.
export function sharedSession() {
  const session = { launcher: null, browser: null };
  before(async () => {
    session.launcher = await startLauncher();
    session.browser = await startBrowser();
  });
  after(async () => {
    await session.browser?.close();
    session.launcher?.stop();
  });
  return session;
}

// Opens the page at `url` with one world record stored and plays it; resolves
// once the first frame has removed the "Generating world…" notice. `beforePlay`
// runs on the world screen, just before Play.
export async function enterWorld(page, url, record, { beforePlay = async () => {}, timeout = 120_000 } = {}) {
  await page.goto(url);
  await page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), record);
  await page.click('#btnPlay1');
  await beforePlay(page);
  await page.click(`#worldList .wrow:has-text("${record.name}") button:text-is("Play")`);
  await page.waitForSelector('.pageNotice', { state: 'detached', timeout });
  const errors = shaderErrors.get(page) ?? [];
  if (errors.length > 0) throw new Error(`shader errors in the first frame:\n${errors.join('\n')}`);
}

// Presses the mouse over one element and lets go over another, moving between.
export async function dragBetween(page, from, to) {
  const centre = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  };
  await page.mouse.move(...(await centre(from)));
  await page.mouse.down();
  await page.mouse.move(...(await centre(to)), { steps: 3 });
  await page.mouse.up();
}

// Clears every block above layer `top` around the spawn column (8, 8) and
// waits a few frames for it to be drawn: trees are random, and one over the
// spawn would stand between a screenshot and the sky.
export async function clearSkyOverSpawn(page, top, reach = 12) {
  await page.evaluate(([y0, r]) => {
    for (let x = 8 - r; x <= 8 + r; x++) for (let z = 8 - r; z <= 8 + r; z++) for (let y = y0 + 1; y <= 40; y++) window.setBlock(x, y, z, 0, true);
  }, [top, reach]);
  await page.evaluate(() => new Promise((done) => {
    let frames = 4;
    const next = () => (--frames > 0 ? requestAnimationFrame(next) : done());
    requestAnimationFrame(next);
  }));
}

// A signalling service of our own on loopback (npm `peer`), for the pages'
// unchanged PeerJS: the default cloud service is out of reach in tests.
export function startSignalling() {
  const child = spawn(process.execPath, [join(root, 'client/e2e/signalling-server.mjs')], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    child.stdout.once('data', (line) => done({ port: Number(String(line).trim()), close: () => child.kill() }));
    child.on('exit', (code) => fail(new Error(`signalling server exited with ${code}`)));
  });
}

// Every `new Peer(...)` in the context's pages talks to that local service.
export async function useLocalSignalling(context, port) {
  await context.addInitScript((local) => {
    const wrap = (Original) => class extends Original {
      constructor(id, options) {
        if (id && typeof id === 'object') [id, options] = [undefined, id];
        super(id, { ...options, ...local });
      }
    };
    let wrapped;
    Object.defineProperty(window, 'Peer', { configurable: true, get: () => wrapped, set: (value) => { wrapped = wrap(value); } });
  }, { host: '127.0.0.1', port, path: '/', secure: false });
}

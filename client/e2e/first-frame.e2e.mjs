// The world's first frame in a real browser: the shader programs it draws
// with are made while the world is generated, so the frame links none of its
// own, and it draws the same picture as when each program is made at its
// first draw.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PNG } from 'pngjs';
import { enterWorld, exposeGame, newPlayer, sharedSession } from './harness.mjs';
import { unpackKey } from '../src/world/chunks.js';

const session = sharedSession();
const VIEWPORT = { width: 640, height: 360 };
const RECORD = { name: 'First', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'P' };

// Runs in the page before its own script. The same trees at every load: they
// take the page's random numbers, which start afresh from one seed when the
// world publishes setBlock, before the spawn (three.js takes random numbers
// for every object it makes, so the early compile's stand-ins would shift
// them). Once the world stands, animation frames are stamped a minute late
// (a frame's stamp can be older than the world start that it follows), so the
// first frame is the longest step (0.05 s) from the spawn at the start of the
// day whatever the machine's speed. Links made once the world stands
// are counted, and the first frame's picture is kept, read from the canvas
// before the browser shows it.
function pinFirstFrame() {
  let seed = 1;
  Math.random = () => {
    seed = (seed * 16807) % 2147483647;
    return (seed - 1) / 2147483646;
  };
  let setBlock;
  Object.defineProperty(window, 'setBlock', {
    configurable: true,
    get: () => setBlock,
    set: (value) => {
      seed = 12345;
      setBlock = value;
    },
  });
  const first = { picture: null, links: 0, keys: [], jobs: 0 };
  window.firstFrame = first;
  const worldStands = () => Boolean(window.__blokkit?.game.world);
  const link = WebGL2RenderingContext.prototype.linkProgram;
  WebGL2RenderingContext.prototype.linkProgram = function linkProgram(program) {
    if (worldStands()) first.links++;
    return link.call(this, program);
  };
  const request = window.requestAnimationFrame.bind(window);
  let running = null;
  window.requestAnimationFrame = (callback) => {
    if (running?.callback === callback) running.loops = true;
    return request((t) => {
      const run = { callback, loops: false };
      running = run;
      try {
        callback(worldStands() ? t + 60_000 : t);
      } finally {
        running = null;
      }
      // The frame loop asks for its next frame itself.
      if (run.loops && first.picture === null) {
        first.picture = window.__blokkit.view.canvas.toDataURL('image/png');
        const { meshes, stats } = window.__blokkit.game.world.chunkMeshes;
        Object.assign(first, { keys: [...meshes.keys()].map(String), jobs: stats.jobs });
      }
    });
  };
}

// A page whose workers cannot start: the constructor throws, or the worker
// reports an error as a script that did not load does.
function blockWorkers(how) {
  window.Worker = class {
    constructor() {
      if (how === 'throws') throw new DOMException('blocked', 'SecurityError');
      setTimeout(() => this.onerror?.(new Event('error')), 50);
    }

    postMessage() {}

    terminate() {}
  };
}

// workers: the page's job workers, null for its own choice; blocked: how
// its workers fail to start, or null.
async function firstFrame(path, { earlyCompile = true, workers = null, blocked = null } = {}) {
  const { page, context } = await newPlayer(session.browser, { viewport: VIEWPORT });
  await context.addInitScript(pinFirstFrame);
  if (blocked) await context.addInitScript(blockWorkers, blocked);
  await exposeGame(context);
  try {
    await enterWorld(page, session.launcher.url + path, RECORD, {
      beforePlay: () => page.evaluate(([on, count]) => {
        Object.assign(window.__blokkit.view.debug, { earlyCompile: on, workers: count });
      }, [earlyCompile, workers]),
    });
    await page.waitForFunction(() => window.firstFrame.picture !== null);
    const { picture, links, keys, jobs } = await page.evaluate(() => window.firstFrame);
    return { links, keys, jobs, image: PNG.sync.read(Buffer.from(picture.split(',')[1], 'base64')) };
  } finally {
    await context.close();
  }
}

function colours(image) {
  const seen = new Set();
  for (let i = 0; i < image.data.length; i += 4) seen.add(image.data.readUInt32BE(i));
  return seen.size;
}

for (const { page, path } of [{ page: 'main', path: '' }, { page: 'lite', path: 'sounds/' }]) {
  test(`${page} page: the first frame links no program of its own and draws what it draws without the early compile`, async () => {
    const early = await firstFrame(path);
    const late = await firstFrame(path, { earlyCompile: false });
    assert.equal(early.links, 0, 'programs linked once the world stood, with the early compile');
    assert.ok(late.links > 0, 'without the early compile the first frame links its programs');
    assert.ok(colours(early.image) > 20, 'the first frame shows a world, not a blank canvas');
    assert.equal(early.image.width, VIEWPORT.width);
    const differing = early.image.data.findIndex((v, i) => v !== late.image.data[i]);
    assert.equal(differing, -1, `pixels differ from byte ${differing}`);
  });
}

// The meshes of the 13 × 13 columns around the spawn's, out of a list of
// mesh keys. The first frame's rebuilds can add one beyond it, which the
// workers make a frame later.
const spawnSquare = (keys) => keys.map((k) => unpackKey(Number(k))).filter(([cx, , cz]) => Math.abs(cx) <= 6 && Math.abs(cz) <= 6).map(String).sort();

const samePicture = (a, b, name) => {
  const differing = a.image.data.findIndex((v, i) => v !== b.image.data[i]);
  assert.equal(differing, -1, `${name}: pixels differ from byte ${differing}`);
};

for (const { page, path } of [{ page: 'main', path: '' }, { page: 'lite', path: 'sounds/' }]) {
  test(`${page} page: the workers make the whole spawn before the first frame; a page whose worker cannot start draws the same on one thread`, async () => {
    const oneThread = await firstFrame(path, { workers: 0 });
    assert.equal(oneThread.jobs, 0);
    const withWorkers = await firstFrame(path, { workers: 2 });
    // All but the ground under the player, built in place at once, and the
    // few a busy machine's workers bring back late.
    assert.ok(withWorkers.jobs > 100, `${withWorkers.jobs} meshes from the workers`);
    assert.deepEqual(spawnSquare(withWorkers.keys), spawnSquare(oneThread.keys));
    samePicture(withWorkers, oneThread, 'two workers');
    for (const blocked of ['throws', 'errors']) {
      const fallback = await firstFrame(path, { blocked });
      assert.deepEqual(spawnSquare(fallback.keys), spawnSquare(oneThread.keys), blocked);
      samePicture(fallback, oneThread, `worker that ${blocked}`);
    }
  });
}

test('a shader that does not link fails entering the world', async (t) => {
  const { page, context } = await newPlayer(session.browser, { viewport: VIEWPORT });
  t.after(() => context.close());
  await assert.rejects(
    enterWorld(page, session.launcher.url, RECORD, {
      beforePlay: () => page.evaluate(() => {
        window.THREE.ShaderLib.lambert.fragmentShader += '\nnot a shader';
      }),
    }),
    /shader errors in the first frame/,
  );
});

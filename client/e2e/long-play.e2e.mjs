// A long flight in a real browser: meshes beyond the fog are released and come
// back, their chunks are packed meanwhile, and the picture stays the same to
// the pixel; meshes past the square are released too, and a lost GPU context
// is answered by meshes made again from the blocks.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PNG } from 'pngjs';
import { enterWorld, exposeGame, newPlayer, sharedSession } from './harness.mjs';
import { packKey, unpackKey } from '../src/world/chunks.js';

const session = sharedSession();
// A narrow window keeps the fog's reach, and the flight that passes it, short.
const VIEWPORT = { width: 240, height: 360 };
const FAR_X = 908;
const EDIT = { x: 40, y: 45, z: 8 };

const frames = (page, n = 2) => page.evaluate((count) => new Promise((done) => {
  let left = count;
  const next = () => (--left > 0 ? requestAnimationFrame(next) : done());
  requestAnimationFrame(next);
}), n);

// Flies the player along x, 16 blocks a frame (a new row of chunks each frame),
// high above the land, until its feet reach `x`.
async function flyTo(page, x) {
  await page.evaluate((target) => new Promise((done) => {
    const { player } = window.__blokkit.game;
    const step = () => {
      const left = target - player.pos.x;
      player.pos.x += Math.sign(left) * Math.min(16, Math.abs(left));
      player.pos.y = 50;
      Object.assign(player.vel, { x: 0, y: 0, z: 0 });
      if (player.pos.x === target) done();
      else requestAnimationFrame(step);
    };
    step();
  }), x);
  await frames(page, 3);
}

async function setQuality(page, quality) {
  await page.evaluate((q) => document.querySelector(`input[name="quality"][value="${q}"]`).click(), quality);
}

// With the world held still and the camera at `eye` looking along `yaw`:
// one picture with every chunk's mesh built, one after the fog's release.
// `held`: meshes before and after that release, and the meshes held past
// the square once the square's release runs too.
async function pictures(page, eye) {
  await page.evaluate((e) => {
    const { game, view } = window.__blokkit;
    game.paused = true;
    view.cam.position.set(e.x, e.y, e.z);
    view.cam.rotation.set(e.pitch, e.yaw, 0);
    const { release, releaseFar } = game.world.chunkMeshes;
    release.enabled = false;
    releaseFar();
  }, eye);
  // The job workers make what came back, a queue's worth at a time.
  await page.waitForFunction(() => {
    const { world } = window.__blokkit.game;
    if (world.settled()) world.chunkMeshes.remeshTick(Infinity);
    return world.store.toBuild.size === 0 && world.settled();
  }, null, { timeout: 300_000, polling: 100 });
  await frames(page);
  const all = PNG.sync.read(await page.screenshot());
  const held = await page.evaluate(() => {
    const { game } = window.__blokkit;
    const { release, releaseFar, meshes } = game.world.chunkMeshes;
    const before = meshes.size;
    window.squareBound = release.square;
    release.square = null;
    release.enabled = true;
    releaseFar(Infinity, true);
    return { before, after: meshes.size };
  });
  await frames(page);
  const released = PNG.sync.read(await page.screenshot());
  const kept = await page.evaluate(() => {
    const { game } = window.__blokkit;
    const { release, releaseFar, meshes, square } = game.world.chunkMeshes;
    release.enabled = false;
    releaseFar();
    release.square = window.squareBound;
    release.enabled = true;
    releaseFar(Infinity, true);
    return { keys: [...meshes.keys()], square, bound: release.square };
  });
  const { square, bound } = kept;
  held.pastSquare = kept.keys.map(unpackKey).filter(([cx, , cz]) =>
    Math.max(Math.abs(cx - square.cx), Math.abs(cz - square.cz)) > square.r + bound.ahead + bound.hysteresis).length;
  return { all, released, held };
}

// From now on, notes whether a vertex of the cell's top face goes to the
// GPU: the page keeps no vertex arrays once uploaded, so what is drawn is
// read where the renderer hands it over.
const watchTopFace = (page, cell) => page.evaluate(({ x, y, z }) => {
  window.topFaceUploaded = false;
  const gl = window.__blokkit.view.renderer.getContext();
  const bufferData = gl.bufferData.bind(gl);
  gl.bufferData = (target, data, usage) => {
    if (data instanceof Float32Array) {
      for (let i = 0; i + 2 < data.length; i += 3) if (data[i] === x && data[i + 1] === y + 1 && data[i + 2] === z) window.topFaceUploaded = true;
    }
    return bufferData(target, data, usage);
  };
}, cell);
const hasTopFace = (page) => page.evaluate(() => window.topFaceUploaded);

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) n++;
  }
  return n;
}

test('a long flight releases far meshes without changing the picture, and brings them back', async (t) => {
  const { page, context } = await newPlayer(session.browser, { viewport: VIEWPORT });
  t.after(() => context.close());
  await exposeGame(context);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await enterWorld(page, session.launcher.url, { name: 'Far', mode: 'creative', seed: 0, mp: 'sp', playerName: 'P' });
  await page.evaluate(() => { window.__blokkit.game.world.streaming.renderDistance = 2; });
  await setQuality(page, 'low');
  await flyTo(page, FAR_X);
  // The chunk of the edit below, by the spawn, has been out of sight long enough.
  const editChunk = packKey(Math.floor(EDIT.x / 16), 0, Math.floor(EDIT.z / 16));
  await page.waitForFunction((k) => window.__blokkit.game.world.store.held.get(k)?.kind === 'packed', editChunk, { timeout: 120_000 });

  await t.test('at the far point, looking back along the flight', async () => {
    const { all, released, held } = await pictures(page, { x: FAR_X, y: 52, z: 8, yaw: Math.PI / 2, pitch: -0.05 });
    assert.ok(held.after < held.before, `meshes ${held.before} -> ${held.after}`);
    assert.equal(differingPixels(all, released), 0);
    assert.equal(held.pastSquare, 0);
  });

  await t.test('a thinner fog chosen while paused brings back the chunks it can show, made by the workers while paused', async () => {
    const meshCount = () => page.evaluate(() => window.__blokkit.game.world.chunkMeshes.meshes.size);
    // The fog alone bounds what is held here, not the square.
    await page.evaluate(() => {
      const { chunkMeshes } = window.__blokkit.game.world;
      chunkMeshes.release.square = null;
      chunkMeshes.recheck();
    });
    await page.waitForFunction(() => window.__blokkit.game.world.settled(), null, { timeout: 120_000 });
    const before = await meshCount();
    await setQuality(page, 'cosmos');
    await page.waitForFunction(() => window.__blokkit.game.world.settled(), null, { timeout: 120_000 });
    assert.ok(await page.evaluate(() => window.__blokkit.game.paused));
    const after = await meshCount();
    await setQuality(page, 'low');
    const back = await meshCount();
    await page.evaluate(() => {
      const { chunkMeshes } = window.__blokkit.game.world;
      chunkMeshes.release.square = window.squareBound;
      chunkMeshes.recheck();
    });
    // Back at "low", what "cosmos" brought back beyond the nearer fog goes
    // again (some of it kept by the release's hysteresis).
    assert.ok(after > before, `meshes ${before} -> ${after}`);
    assert.ok(back < after, `meshes ${after} -> ${back}`);
  });

  // An edit that arrives for a chunk without a mesh (by the spawn, far behind)
  // changes its blocks only; the received edits of other players take this path.
  await watchTopFace(page, EDIT);
  await page.evaluate(({ x, y, z }) => window.setBlock(x, y, z, 3, true), EDIT);
  await page.evaluate(() => { window.__blokkit.game.paused = false; });
  await frames(page, 3);
  assert.equal(await hasTopFace(page), false, 'no mesh while released');
  await flyTo(page, 8);
  await page.waitForFunction(() => window.__blokkit.game.world.store.toBuild.size === 0 && window.__blokkit.game.world.settled(), null, { timeout: 120_000 });

  await t.test('a remote edit made while the chunk was released is drawn on the return', async () => {
    assert.equal(await hasTopFace(page), true);
  });

  for (const quality of ['low', 'medium', 'cosmos']) {
    await t.test(`back at the spawn, looking out along the flight, at ${quality}`, async () => {
      await setQuality(page, quality);
      const { all, released, held } = await pictures(page, { x: 8, y: 40, z: 8, yaw: -Math.PI / 2, pitch: -0.05 });
      assert.ok(held.after < held.before, `meshes ${held.before} -> ${held.after}`);
      assert.equal(differingPixels(all, released), 0);
      assert.equal(held.pastSquare, 0);
      await page.evaluate(() => { window.__blokkit.game.paused = false; });
    });
  }

  await t.test('a lost and restored WebGL context brings the whole picture back, made again from the blocks', async () => {
    await page.evaluate(() => { window.__blokkit.game.paused = true; });
    await page.waitForFunction(() => window.__blokkit.game.world.settled(), null, { timeout: 120_000 });
    await frames(page);
    const before = PNG.sync.read(await page.screenshot());
    const held = await page.evaluate(() => {
      const { meshes } = window.__blokkit.game.world.chunkMeshes;
      return { count: meshes.size, arrays: [...meshes.values()].filter((m) => m.geometry.attributes.position.array !== null).length };
    });
    assert.equal(held.arrays, 0, `${held.arrays} of ${held.count} meshes keep their vertex arrays`);
    // This listener runs after three.js's own, which lets the context come
    // back; then the page draws a few frames without one.
    await page.evaluate(() => new Promise((done) => {
      const { renderer, canvas } = window.__blokkit.view;
      canvas.addEventListener('webglcontextlost', () => done(), { once: true });
      window.lostContext = renderer.getContext().getExtension('WEBGL_lose_context');
      window.lostContext.loseContext();
    }));
    await frames(page, 2);
    await page.evaluate(() => window.lostContext.restoreContext());
    await page.waitForFunction(() => !window.__blokkit.view.renderer.getContext().isContextLost());
    // The job workers make every mesh again.
    await page.waitForFunction(() => window.__blokkit.game.world.settled(), null, { timeout: 120_000 });
    await frames(page, 4);
    const after = PNG.sync.read(await page.screenshot());
    assert.equal(differingPixels(before, after), 0);
  });
  assert.deepEqual(errors, []);
});

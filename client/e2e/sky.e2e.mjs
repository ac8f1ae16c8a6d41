// The sky, the water plane and the music of a running world, in a real browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PNG } from 'pngjs';
import { clearSkyOverSpawn, enterWorld, exposeGame, newPlayer, sharedSession } from './harness.mjs';

const session = sharedSession();
const TRACKS = [
  '/download/audio/2022/11/17/audio_821cd23b2b.mp3',
  '/download/audio/2022/08/04/audio_2d0016e332.mp3',
  '/download/audio/2021/11/23/audio_83383842f4.mp3',
];

// A tenth of a second of quiet stereo 16-bit sound: it ends almost at once.
function shortWav(frames = 4800, rate = 48000) {
  const data = frames * 4;
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + data, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(2, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 4, 28);
  b.writeUInt16LE(4, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(data, 40);
  return b;
}

test('the world plays the second track first and the next at each end, under a sky of a third of the day', async (t) => {
  const wav = { contentType: 'audio/wav', body: shortWav() };
  const { page, context } = await newPlayer(session.browser, { answers: Object.fromEntries(TRACKS.map((p) => [p, wav])) });
  t.after(() => context.close());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const record = { name: 'Tunes', mode: 'creative', seed: 0, mp: 'sp', playerName: 'P' };
  await enterWorld(page, session.launcher.url, record, {
    beforePlay: async () => {
      assert.equal(await page.$eval('#bg_music', (a) => a.controls || a.src !== ''), false, 'no music on the menus');
      await page.evaluate(() => {
        window.heard = [];
        const audio = document.querySelector('#bg_music');
        new MutationObserver(() => window.heard.push(new URL(audio.src).pathname)).observe(audio, { attributeFilter: ['src'] });
      });
    },
  });
  await page.waitForFunction(() => window.heard.length >= 4, null, { timeout: 120_000 });
  assert.deepEqual((await page.evaluate(() => window.heard)).slice(0, 4), [1, 2, 0, 1].map((i) => TRACKS[i]));

  // A third of the way from the morning colour to the day colour, not the start colour.
  await clearSkyOverSpawn(page, 26); // seed 0's spawn column tops out at 26
  const image = PNG.sync.read(await page.screenshot());
  const top = [...image.data.subarray(640 * 4, 640 * 4 + 3)];
  const want = [255, 216, 184].map((c, i) => c + ([135, 198, 255][i] - c) / 3);
  assert.ok(top.every((v, i) => Math.abs(v - want[i]) < 6), `sky ${top}, want about ${want.map(Math.round)}`);
  assert.deepEqual(errors, []);
});

// Three's mirror blends its reflection with its colour as an overlay: over a
// sky of mid grey it shows its own colour.
const GREY = 0x808080;
const MIRROR = [0x88, 0x99, 0xaa];

test('the water plane is drawn in its colour over the sea; Low and Medium turn shadows off and on', async (t) => {
  const { page, context } = await newPlayer(session.browser);
  t.after(() => context.close());
  await exposeGame(context);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await enterWorld(page, session.launcher.url, { name: 'Sea', mode: 'creative', seed: 0, mp: 'sp', playerName: 'P' });

  // Looking straight down from 2.5 blocks over the middle of a 7 x 7 patch of
  // sea, with the world held still (no day-night step) under a grey sky.
  const sea = await page.evaluate((grey) => {
    const { game, view } = window.__blokkit;
    const water = game.world.store.registry.BLOCK_ID.water;
    const low = (x, z) => [14, 15, 16].every((y) => game.world.idAt(x, y, z) === water) && game.world.idAt(x, 17, z) === 0;
    const patch = (x, z) => [...Array(49).keys()].every((i) => low(x + (i % 7) - 3, z + Math.floor(i / 7) - 3));
    let found = null;
    for (let r = 0; r < 80 && !found; r++) {
      for (let x = 8 - r; x <= 8 + r && !found; x++) for (let z = 8 - r; z <= 8 + r && !found; z++) if (patch(x, z)) found = { x, z };
    }
    if (!found) return null;
    game.paused = true;
    view.scene.background.setHex(grey);
    view.cam.position.set(found.x + 0.5, 19, found.z + 0.5);
    view.cam.rotation.set(-Math.PI / 2, 0, 0);
    document.querySelector('#vignette').hidden = true; // its light centre would tint the picture
    return found;
  }, GREY);
  assert.ok(sea, 'sea near the spawn');
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const image = PNG.sync.read(await page.screenshot());
  const at = (x, y) => [...image.data.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 3)];
  for (const [x, y] of [[740, 260], [540, 460]]) {
    assert.ok(at(x, y).every((v, i) => Math.abs(v - MIRROR[i]) <= 3), `mirror at ${x},${y}: ${at(x, y)}`);
  }

  await page.evaluate(() => { window.__blokkit.game.paused = false; });
  await page.keyboard.press('Escape');
  await page.click('#btnSettings');
  const shadows = () => page.evaluate(() => {
    const { renderer, sun } = window.__blokkit.view;
    return { on: renderer.shadowMap.enabled, size: sun.shadow.mapSize.x };
  });
  await page.check('input[name="quality"][value="low"]');
  assert.deepEqual(await shadows(), { on: false, size: 1024 });
  await page.check('input[name="quality"][value="medium"]');
  assert.deepEqual(await shadows(), { on: true, size: 1024 });
  // A larger map takes effect in the running world: the next frame draws into one of the new size.
  await page.check('input[name="quality"][value="high"]');
  await page.waitForFunction(() => window.__blokkit.view.sun.shadow.map?.width === 2048, null, { timeout: 120_000 });
  await page.check('input[name="quality"][value="medium"]');
  await page.waitForFunction(() => window.__blokkit.view.sun.shadow.map?.width === 1024, null, { timeout: 120_000 });
  assert.deepEqual(errors, []);
});

// Starting a world from its record and seeing it drawn, in a real browser.
// Software rendering is slow here: every wait is on page state, never on time.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PNG } from 'pngjs';
import { clearSkyOverSpawn, newPlayer, sharedSession } from './harness.mjs';

// A world starts a third of the day in: the sky a third of the way from the
// morning colour to the day colour.
const SKY = [0xff, 0xd8, 0xb8].map((c, i) => Math.round(c + ([0x87, 0xc6, 0xff][i] - c) / 3));
const FIRST_FRAME = { timeout: 120_000 };

const session = sharedSession();

// Opens the main page with one world record stored, and presses its Play.
async function playWorld(t, record, { initScript, cdn } = {}) {
  const player = await newPlayer(session.browser, { cdn });
  t.after(() => player.context.close());
  const { page } = player;
  if (initScript) await player.context.addInitScript(initScript);
  player.errors = [];
  page.on('pageerror', (e) => player.errors.push(e.message));
  await page.goto(session.launcher.url);
  await page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), record);
  await page.click('#btnPlay1');
  // Notices can come and go faster than a test can look: record each one.
  await page.evaluate(() => {
    window.seenNotices = [];
    new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) if (n.classList?.contains('pageNotice')) window.seenNotices.push(n.textContent);
    }).observe(document.body, { childList: true });
  });
  await page.click('#worldList .wrow button:text-is("Play")');
  return player;
}

const near = (rgb, target, tolerance) => rgb.every((v, i) => Math.abs(v - target[i]) <= tolerance);

function pixels(png) {
  const image = PNG.sync.read(png);
  return (x, y) => {
    const i = (y * image.width + x) * 4;
    return [image.data[i], image.data[i + 1], image.data[i + 2]];
  };
}

test('a creative world starts: notice, terrain under the sky, FPS and debug values', async (t) => {
  const { page, errors } = await playWorld(t, { name: 'Alpha', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' });
  assert.equal(await page.isHidden('#menuWorld'), true);
  await page.waitForSelector('canvas', FIRST_FRAME);
  await page.waitForSelector('.pageNotice', { state: 'detached', ...FIRST_FRAME });
  assert.deepEqual(await page.evaluate(() => window.seenNotices), ['Generating world\u2026']);
  await clearSkyOverSpawn(page, 16); // this seed's spawn column tops out at 16
  const at = pixels(await page.screenshot());
  assert.ok(near(at(640, 5), SKY, 12), `sky at the top, got ${at(640, 5)}`);
  let terrain = 0;
  for (let y = 400; y < 720; y += 16) for (let x = 0; x < 1280; x += 16) if (!near(at(x, y), SKY, 40)) terrain++;
  assert.ok(terrain > 500, `terrain below the horizon, ${terrain} of 1600 samples`);

  await page.waitForFunction(() => /^\d+$/.test(document.querySelector('#fps').textContent), null, FIRST_FRAME);
  assert.equal(await page.textContent('#modeLbl'), 'creative');
  await page.keyboard.press('F3');
  assert.equal(await page.isVisible('#debug'), true);
  assert.equal(await page.textContent('#dbg-chunk'), '0, 0');
  assert.equal(await page.textContent('#dbg-world'), 'Alpha');
  assert.equal(await page.textContent('#dbg-x'), '8.00');
  assert.equal(await page.evaluate(() => typeof window.setBlock), 'function');
  // The drawing buffer follows the window, one pixel per CSS pixel.
  await page.setViewportSize({ width: 800, height: 600 });
  await page.waitForFunction(() => document.querySelector('canvas').width === 800);
  assert.deepEqual(await page.$eval('canvas', (c) => [c.width, c.height, c.clientWidth, c.clientHeight]), [800, 600, 800, 600]);
  assert.deepEqual(errors, []);
});

test('without WebGL the page says so instead of staying blank', async (t) => {
  const noWebGL = () => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
    };
  };
  const { page, errors } = await playWorld(t, { name: 'b', mode: 'survival', seed: 1, mp: 'sp', playerName: 'P' }, { initScript: noWebGL });
  await page.waitForFunction(() => /could not start WebGL/.test(document.querySelector('.pageNotice')?.textContent));
  assert.equal(await page.locator('.pageNotice').count(), 1);
  assert.equal((await page.evaluate(() => window.seenNotices)).length, 2);
  assert.equal(await page.locator('canvas').count(), 0);
  assert.equal(await page.textContent('#modeLbl'), 'survival');
  assert.deepEqual(errors, []);
});

test('offline, the menus still work and Play says the 3D library is missing', async (t) => {
  const { page, errors, outside } = await playWorld(t, { name: 'c', mode: 'creative', seed: 1, mp: 'sp', playerName: 'P' }, { cdn: false });
  await page.waitForFunction(() => /3D library could not be loaded/.test(document.querySelector('.pageNotice')?.textContent));
  assert.equal(await page.locator('canvas').count(), 0);
  assert.equal(outside.length, 2);
  assert.deepEqual(errors, []);
});

// Breaking and placing blocks with the mouse in a real browser. The test
// builds a wall in front of the player with the page's setBlock and watches
// the pixels of the targeted cell change.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { dragBetween, enterWorld, exposeGame, newPlayer, sharedSession } from './harness.mjs';

const SLOW = { timeout: 120_000 };
const VIEW = { width: 1280, height: 720, fov: 75 };
const FOCAL = VIEW.height / 2 / Math.tan((VIEW.fov / 2) * (Math.PI / 180));
const ON_CANVAS = { x: 300, y: 600 }; // clear of the HUD
const [DIRT, STONE, BRICK, LEAVES] = [2, 3, 7, 8];

const session = sharedSession();

async function feet(page) {
  return page.evaluate(() => Object.fromEntries(['x', 'y', 'z'].map((a) => [a, Number(document.querySelector(`#dbg-${a}`).textContent)])));
}

const frames = (page, n) => page.evaluate((count) => new Promise((done) => {
  const next = () => (--count <= 0 ? done() : requestAnimationFrame(next));
  requestAnimationFrame(next);
}), n);

// Waits until the feet stay put over a few frames (landed, or hovering). The
// page draws a frame a second or less here, so this counts frames, not time.
async function standStill(page) {
  for (let tries = 0; tries < 100; tries++) {
    const before = await feet(page);
    await frames(page, 3);
    const after = await feet(page);
    if (after.y === before.y) return after;
  }
  throw new Error('the player never came to rest');
}

// Two walls across the view at yaw 0: `front` at z = 6 and `back` at z = 4,
// five wide and high around the eye's row, with air between and in front.
async function buildWalls(page, eyeRow, front, back) {
  await page.evaluate(([ey, f, b]) => {
    for (let x = 4; x <= 12; x++) {
      for (let y = ey - 3; y <= ey + 3; y++) {
        for (let z = 1; z <= 7; z++) {
          const inWall = x >= 6 && x <= 10 && Math.abs(y - ey) <= 2;
          window.setBlock(x, y, z, inWall && z === 6 ? f : inWall && z === 4 ? b : 0, true);
        }
      }
    }
  }, [eyeRow, front, back]);
}

// Where the view at yaw 0, pitch 0 meets the middle of a cell's far side: a
// point of the cell's front face, and of what shows through once it is gone.
function cellPoint(eye, [x, y, z]) {
  const dist = eye.z - z;
  return { x: Math.round(VIEW.width / 2 + ((x + 0.5 - eye.x) / dist) * FOCAL), y: Math.round(VIEW.height / 2 - ((y + 0.5 - eye.y) / dist) * FOCAL) };
}

async function colourAt(page, point) {
  const image = PNG.sync.read(await page.screenshot());
  const i = (point.y * image.width + point.x) * 4;
  return [image.data[i], image.data[i + 1], image.data[i + 2]];
}

const KINDS = {
  brick: ([r, g]) => r > g + 30,
  leaves: ([r, g, b]) => g > r + 30 && g > b + 30,
  stone: ([r, g, b]) => Math.max(r, g, b) - Math.min(r, g, b) < 12,
};

const waitForId = (page, cell, id) =>
  page.waitForFunction(([c, want]) => window.__blokkit.game.world.idAt(...c) === want, [cell, id], SLOW);

// Once every queued chunk is rebuilt, the second frame after draws the world
// as it stands: one screenshot then shows what the cell shows.
async function assertKind(page, point, kind) {
  await page.waitForFunction(() => window.__blokkit.game.world.store.toBuild.size === 0 && window.__blokkit.game.world.settled(), null, SLOW);
  await frames(page, 2);
  const rgb = await colourAt(page, point);
  assert.ok(KINDS[kind](rgb), `expected ${kind} at ${JSON.stringify(point)}, saw ${rgb}`);
}

async function playerIn(t, record) {
  const p = await newPlayer(session.browser, { viewport: { width: VIEW.width, height: VIEW.height } });
  t.after(() => p.context.close());
  await exposeGame(p.context);
  p.errors = [];
  p.page.on('pageerror', (e) => p.errors.push(e.message));
  p.page.on('dialog', (d) => {
    p.errors.push(`dialog: ${d.message()}`);
    d.dismiss();
  });
  await enterWorld(p.page, session.launcher.url, record);
  return p;
}

describe('hands on the world', () => {
  test('creative: a click breaks the targeted brick, a right click places stone in front of the next wall', async (t) => {
    const { page, errors } = await playerIn(t, { name: 'Mason', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'P' });
    await Promise.all([0, 1, 2].map(() => page.keyboard.press('Space'))); // hover
    await page.waitForFunction(() => document.querySelector('#flyflag').textContent === 'on');
    const at = await standStill(page);
    const eye = { ...at, y: at.y + 1.6 };
    const row = Math.floor(eye.y);
    await buildWalls(page, row, BRICK, LEAVES);
    const target = [Math.floor(eye.x), row, 6];
    const point = cellPoint(eye, target);
    await assertKind(page, point, 'brick');
    await page.mouse.move(ON_CANVAS.x, ON_CANVAS.y);
    await page.mouse.down();
    await waitForId(page, target, 0);
    await assertKind(page, point, 'leaves'); // through the hole
    await page.mouse.up();
    await page.keyboard.press('Digit3');
    assert.equal(await page.textContent('#bname'), 'stone');
    await page.mouse.click(ON_CANVAS.x, ON_CANVAS.y, { button: 'right' });
    await waitForId(page, [target[0], row, 5], STONE); // in front of the back wall
    await assertKind(page, point, 'stone');
    assert.deepEqual(errors, []);
  });

  test('survival: breaking dirt shows the bar, and the dirt goes to the backpack and from there to the hotbar', async (t) => {
    const { page, errors } = await playerIn(t, { name: 'Digger', mode: 'survival', seed: 12345, mp: 'sp', playerName: 'P' });
    // Column (8, 8) of this seed has its top at 16; a random tree over it
    // would make a landing that hurts, so the air above is cleared.
    await page.evaluate(() => {
      for (let x = 5; x <= 11; x++) for (let z = 5; z <= 11; z++) for (let y = 17; y <= 40; y++) window.setBlock(x, y, z, 0, true);
    });
    const at = await standStill(page);
    const row = Math.floor(at.y + 1.6);
    await buildWalls(page, row, DIRT, DIRT);
    await page.mouse.move(ON_CANVAS.x, ON_CANVAS.y);
    await page.mouse.down();
    await page.waitForSelector('#breakWrap', { state: 'visible', ...SLOW });
    await page.waitForSelector('#invGrid .cell >> nth=0 >> .chip', { state: 'attached', ...SLOW });
    await page.mouse.up();
    assert.equal(await page.isHidden('#breakWrap'), true);
    assert.equal(await page.textContent('#invGrid .cell >> nth=0 >> .count'), '1');

    await page.evaluate(() => document.exitPointerLock());
    await page.keyboard.press('KeyE');
    await dragBetween(page, '#invGrid .cell >> nth=0', '#hbGrid .cell >> nth=0');
    await page.keyboard.press('KeyE');
    await page.keyboard.press('Digit1');
    assert.match(await page.textContent('#hud'), /\| Block: dirt \|/);
    const dirtChip = await page.$eval('#hotbar .hb.sel .chip', (c) => c.style.background);
    assert.equal(dirtChip, 'rgb(155, 107, 75)');
    assert.deepEqual(errors, []);
  });
});

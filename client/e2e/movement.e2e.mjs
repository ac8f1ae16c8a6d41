// Walking, flying and turning the view in a real browser. Software rendering
// gives a few frames a second and each advances the game by at most 0.05 s,
// so keys are held until the page shows the movement, never for a set time.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { newPlayer, startBrowser, startLauncher } from './harness.mjs';

const SLOW = { timeout: 120_000 };
const QUARTER_TURN_PX = Math.round(Math.PI / 2 / 0.0025); // 628 px at 0.0025 rad/px
const ON_CANVAS = { x: 300, y: 500 }; // clear of the HUD and the crosshair

let launcher;
let browser;
let player;
before(async () => {
  launcher = await startLauncher();
  browser = await startBrowser();
  player = await newPlayer(browser);
  player.errors = [];
  const { page } = player;
  page.on('pageerror', (e) => player.errors.push(e.message));
  await page.goto(launcher.url);
  const record = { name: 'Walk', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' };
  await page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), record);
  await page.click('#btnPlay1');
  await page.click('#worldList .wrow button:text-is("Play")');
  await page.waitForSelector('.pageNotice', { state: 'detached', ...SLOW });
  // Every context menu event, and whether the page stopped it.
  await page.evaluate(() => {
    window.menus = [];
    window.addEventListener('contextmenu', (e) => window.menus.push(e.defaultPrevented));
  });
});
after(async () => {
  await player?.context.close();
  await browser?.close();
  launcher?.stop();
});

const feet = () => player.page.evaluate(() => Object.fromEntries(['x', 'y', 'z'].map((a) => [a, Number(document.querySelector(`#dbg-${a}`).textContent)])));

// Holds W until the feet have gone `distance` along `axis` in the direction `sign`.
async function walk(axis, sign, distance = 0.5) {
  const { page } = player;
  const from = await feet();
  await page.keyboard.down('KeyW');
  try {
    await page.waitForFunction(
      ([a, s, goal]) => s * (Number(document.querySelector(`#dbg-${a}`).textContent) - goal) > 0,
      [axis, sign, from[axis] + sign * distance],
      SLOW,
    );
  } finally {
    await page.keyboard.up('KeyW');
  }
  return { from, to: await feet() };
}

describe('moving in a creative world', () => {
  test('triple Space switches flight on in the status line', async () => {
    const { page } = player;
    assert.equal(await page.textContent('#flyflag'), 'off');
    // Sent together: each awaited press waits out a software-rendered frame
    // of over half a second, and three of them would not fit in 1500 ms.
    await Promise.all([0, 1, 2].map(() => page.keyboard.press('Space')));
    assert.equal(await page.textContent('#flyflag'), 'on');
    assert.match(await page.textContent('#hud'), /\| Fly: on$/);
    // Hovering now: clear room around the player so the walks below meet no terrain.
    const { y } = await feet();
    await page.evaluate((fy) => {
      for (let x = 2; x <= 14; x++) for (let z = 2; z <= 14; z++) for (let cy = fy - 1; cy <= fy + 3; cy++) window.setBlock(x, cy, z, 0, true);
    }, Math.floor(y));
  });

  test('holding W at yaw 0 walks along -z', async () => {
    const { from, to } = await walk('z', -1);
    assert.equal(to.x, from.x);
  });

  test('a right-button drag turns the view, and W then walks the new heading', async () => {
    const { mouse } = player.page;
    await mouse.move(ON_CANVAS.x, ON_CANVAS.y);
    await mouse.down({ button: 'right' });
    await mouse.move(ON_CANVAS.x + 1, ON_CANVAS.y); // only records the pointer
    await mouse.move(ON_CANVAS.x + 1 + QUARTER_TURN_PX, ON_CANVAS.y, { steps: 4 });
    await mouse.up({ button: 'right' });
    // Dragging right turns right: from -z to +x.
    const { from, to } = await walk('x', 1);
    assert.ok(Math.abs(to.z - from.z) < 0.05, `z ${from.z} -> ${to.z}`);
  });

  test('the context menu never opens', async () => {
    const { page } = player;
    assert.equal(await page.evaluate(() => document.querySelector('#hud').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))), false);
    const menus = await page.evaluate(() => window.menus);
    assert.ok(menus.length >= 2, `context menu events: ${menus.length}`);
    assert.ok(menus.every(Boolean));
  });

  test('a click on the canvas locks the pointer and hides the hint; locked motion turns the view', async () => {
    const { page } = player;
    const right = ON_CANVAS.x + QUARTER_TURN_PX;
    await page.mouse.click(right, ON_CANVAS.y);
    await page.waitForSelector('#hint', { state: 'hidden' });
    await page.mouse.move(ON_CANVAS.x, ON_CANVAS.y, { steps: 4 }); // back left by a quarter turn
    const { from, to } = await walk('z', -1);
    assert.ok(Math.abs(to.x - from.x) < 0.05, `x ${from.x} -> ${to.x}`);
    await page.evaluate(() => document.exitPointerLock());
    await page.waitForSelector('#hint', { state: 'visible' });
    assert.deepEqual(player.errors, []);
  });
});

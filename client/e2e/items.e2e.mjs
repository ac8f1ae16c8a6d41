// The inventory screen, the HUD hotbar and crafting in a real browser.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { dragBetween, enterWorld, newPlayer, sharedSession } from './harness.mjs';

const SLOW = { timeout: 120_000 };
const session = sharedSession();

// What a cell shows: its chip colour as "rgb(...)" and its count, or null.
function cellStack(page, selector) {
  return page.$eval(selector, (cell) => {
    const chip = cell.querySelector('.chip');
    return chip ? { color: chip.style.background, count: cell.querySelector('.count').textContent } : null;
  });
}
const GRASS = { color: 'rgb(199, 248, 196)', count: '64' };
const TABLE = 'rgb(122, 92, 61)';
const hudEntries = (page) => page.$$eval('#hotbar .hb', (es) => es.map((e) => e.classList.contains('sel')));

async function player(t) {
  const p = await newPlayer(session.browser);
  p.errors = [];
  p.page.on('pageerror', (e) => p.errors.push(e.message));
  return p;
}

describe('a creative world', () => {
  let p;
  before(async (t) => {
    p = await player(t);
    await enterWorld(p.page, session.launcher.url, { name: 'Crafty', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'P' });
  }, SLOW);
  // A world left open keeps drawing, on the cores the next world needs.
  after(() => p?.context.close());

  test('the HUD shows the 14-entry palette; digit 9 selects water; the wheel wraps', async () => {
    const { page } = p;
    assert.deepEqual(await hudEntries(page), [...new Array(14)].map((_, i) => i === 2));
    assert.equal(await page.textContent('#bname'), 'stone');
    await page.keyboard.press('Digit9');
    assert.equal(await page.textContent('#bname'), 'water');
    await page.keyboard.press('Digit1');
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => document.querySelector('#bname').textContent === 'crafting_table');
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => document.querySelector('#bname').textContent === 'grass');
  });

  test('a new selection keeps the entries in place, so the marked one eases to its size', async () => {
    const eased = await p.page.evaluate(() => {
      const before = [...document.querySelectorAll('#hotbar .hb')];
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Digit4', key: '4', bubbles: true }));
      const after = [...document.querySelectorAll('#hotbar .hb')];
      const moving = after[3].getAnimations().filter((a) => a.transitionProperty === 'transform');
      return { kept: after.every((entry, i) => entry === before[i]), marked: after[3].classList.contains('sel'), moving: moving.length };
    });
    assert.deepEqual(eased, { kept: true, marked: true, moving: 1 });
  });

  test('E opens the inventory; a mouse drag moves a backpack stack to the hotbar', async () => {
    const { page } = p;
    await page.keyboard.press('KeyE');
    await page.waitForSelector('#inv', { state: 'visible' });
    assert.deepEqual(await cellStack(page, '#invGrid .cell >> nth=0'), GRASS);
    // Released beside the cells, the drag stays pending; a click on an empty cell ends it there.
    await dragBetween(page, '#invGrid .cell >> nth=0', '.invLbl:text-is("Hotbar")');
    assert.equal(await page.isVisible('#dragChip'), true);
    assert.deepEqual(await cellStack(page, '#invGrid .cell >> nth=0'), GRASS);
    await page.click('#hbGrid .cell >> nth=4');
    assert.equal(await cellStack(page, '#invGrid .cell >> nth=0'), null);
    assert.deepEqual(await cellStack(page, '#hbGrid .cell >> nth=4'), GRASS);
    assert.equal(await page.isHidden('#dragChip'), true);
  });

  test('the recipe book lays out a crafting table from the backpack, and Craft adds one', async () => {
    const { page } = p;
    await page.click('#recipeList .recipe:text-is("Crafting Table")');
    for (const n of [0, 1, 2, 3]) assert.equal((await cellStack(page, `#craftingGrid2x2 .cell >> nth=${n}`)).count, '1');
    assert.deepEqual(await cellStack(page, '#invGrid .cell >> nth=3'), { color: 'rgb(182, 140, 87)', count: '60' });
    assert.deepEqual(await cellStack(page, '#craftingResult'), { color: TABLE, count: '1' });
    await page.click('#craftBtn');
    assert.deepEqual(await cellStack(page, '#invGrid .cell >> nth=0'), { color: TABLE, count: '1' });
    assert.equal(await cellStack(page, '#craftingResult'), null);
  });

  test('Escape closes the inventory screen', async () => {
    const { page } = p;
    await page.keyboard.press('Escape');
    await page.waitForSelector('#inv', { state: 'hidden' });
    assert.deepEqual(p.errors, []);
  });
});

test('a survival world brings a wheel selection from the menus into its nine stone entries', async (t) => {
  const { page, context, errors } = await player(t);
  t.after(() => context.close());
  const record = { name: 'Hardy', mode: 'survival', seed: 12345, mp: 'sp', playerName: 'P' };
  await enterWorld(page, session.launcher.url, record, {
    beforePlay: async () => {
      for (let i = 0; i < 11; i++) await page.mouse.wheel(0, 100); // to entry 14 of the creative palette
      await page.waitForFunction(() => document.querySelector('#bname').textContent === 'crafting_table');
    },
  });
  assert.deepEqual(await hudEntries(page), [...new Array(9)].map((_, i) => i === 8));
  assert.match(await page.textContent('#hud'), /\| Mode: survival \| Block: stone \|/);
  await page.keyboard.press('KeyE');
  assert.equal(await cellStack(page, '#invGrid .cell >> nth=0'), null);
  assert.deepEqual(errors, []);
});

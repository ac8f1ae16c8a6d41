// Pausing a running world, its settings panel, and the keys around it.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { enterWorld, exposeGame, newPlayer, sharedSession } from './harness.mjs';

const session = sharedSession();

describe('the pause menu', () => {
  let page;
  let errors;
  before(async () => {
    const player = await newPlayer(session.browser);
    await exposeGame(player.context);
    ({ page } = player);
    errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(session.launcher.url);
    await page.keyboard.press('Escape'); // no world: nothing to pause
    assert.equal(await page.isHidden('#pauseMenu'), true);
    await enterWorld(page, session.launcher.url, { name: 'Pausy', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'P' });
  });

  test('Escape closes an open inventory first, then pauses; F3 shows the debug panel beneath the pause menu', async () => {
    await page.keyboard.press('KeyE');
    await page.keyboard.press('Escape');
    assert.deepEqual([await page.isHidden('#inv'), await page.isHidden('#pauseMenu')], [true, true]);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#pauseMain >> text=PAUSED'), true);
    await page.keyboard.press('F3');
    assert.equal(await page.isVisible('#debug'), true);
    const onTop = await page.$eval('#debug', (panel) => {
      const box = panel.getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2).closest('[id]').id;
    });
    assert.equal(onTop, 'pauseMenu');
    await page.keyboard.press('F3');
  });

  test('Settings and Back switch panels; a pause reopens on the panel shown last', async () => {
    await page.click('#btnSettings');
    assert.deepEqual([await page.isHidden('#pauseMain'), await page.isVisible('#settingsMenu')], [true, true]);
    assert.equal(await page.isChecked('input[name="quality"][value="medium"]'), true);
    const gap = await page.$eval('.distHead', (head) => head.getBoundingClientRect().top - document.querySelector('.qualityRow').getBoundingClientRect().bottom);
    assert.equal(gap, 16, 'the "Render Distance" heading stands 16 px below the quality row');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#pauseMenu'), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#settingsMenu'), true);
    await page.click('#btnBackToPause');
    assert.equal(await page.isVisible('#pauseMain'), true);
    await page.click('#btnSettings');
  });

  test('the slider shows 12 while dragged and makes the chunks 12 out only when let go', async () => {
    // Whether the terrain reaches the four corner chunks `radius` out from the player's chunk.
    const cornersMade = (radius) =>
      page.evaluate((r) => {
        const { game } = window.__blokkit;
        const [cx, cz] = [game.player.pos.x, game.player.pos.z].map((v) => Math.floor(v / 16));
        return [[-r, -r], [-r, r], [r, -r], [r, r]].map(([dx, dz]) => game.world.idAt((cx + dx) * 16 + 8, 0, (cz + dz) * 16 + 8) !== 0);
      }, radius);
    assert.equal(await page.textContent('#renderDistVal'), '6');
    assert.deepEqual(await cornersMade(6), [true, true, true, true]);
    // Dragged with the mouse from the thumb at 6 to where 12 lies on the
    // track (2 to 16; the thumb's centre runs 8 px inside each end).
    const track = await page.locator('#renderDist').boundingBox();
    const at = (value) => track.x + 8 + ((track.width - 16) * (value - 2)) / 14;
    const y = track.y + track.height / 2;
    await page.mouse.move(at(6), y);
    await page.mouse.down();
    await page.mouse.move(at(12), y, { steps: 4 });
    assert.equal(await page.textContent('#renderDistVal'), '12');
    assert.deepEqual(await cornersMade(12), [false, false, false, false]);
    await page.mouse.up();
    assert.deepEqual(await cornersMade(12), [true, true, true, true]);
    assert.deepEqual(errors, []);
  });
});

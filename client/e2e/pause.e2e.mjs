// Pausing a running world, its settings panel, and the keys around it.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { enterWorld, newPlayer, sharedSession } from './harness.mjs';

const session = sharedSession();

describe('the pause menu', () => {
  let page;
  let errors;
  before(async () => {
    const player = await newPlayer(session.browser);
    ({ page } = player);
    errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(session.launcher.url);
    await page.keyboard.press('Escape'); // no world: nothing to pause
    assert.equal(await page.isHidden('#pauseMenu'), true);
    await enterWorld(page, session.launcher.url, { name: 'Pausy', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'P' });
  });

  test('Escape closes an open inventory first, then pauses; F3 works underneath', async () => {
    await page.keyboard.press('KeyE');
    await page.keyboard.press('Escape');
    assert.deepEqual([await page.isHidden('#inv'), await page.isHidden('#pauseMenu')], [true, true]);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#pauseMain >> text=PAUSED'), true);
    await page.keyboard.press('F3');
    assert.equal(await page.isVisible('#debug'), true);
    await page.keyboard.press('F3');
  });

  test('Settings and Back switch panels; a pause reopens on the panel shown last', async () => {
    await page.click('#btnSettings');
    assert.deepEqual([await page.isHidden('#pauseMain'), await page.isVisible('#settingsMenu')], [true, true]);
    assert.equal(await page.isChecked('input[name="quality"][value="medium"]'), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#pauseMenu'), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#settingsMenu'), true);
    await page.click('#btnBackToPause');
    assert.equal(await page.isVisible('#pauseMain'), true);
    await page.click('#btnSettings');
  });

  test('the slider shows its value while dragged; letting go widens the world without a fault', async () => {
    assert.equal(await page.textContent('#renderDistVal'), '6');
    await page.$eval('#renderDist', (s) => {
      s.value = '12';
      s.dispatchEvent(new Event('input'));
    });
    assert.equal(await page.textContent('#renderDistVal'), '12');
    await page.$eval('#renderDist', (s) => s.dispatchEvent(new Event('change')));
    assert.deepEqual(errors, []);
  });
});

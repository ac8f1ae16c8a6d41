// The lite page at /sounds/ in a real browser: its texts, the world records it
// shares with the main page, the sea drawn as blocks, and the keys it leaves alone.
// Software rendering is slow here: every wait is on page state, never on time.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { exposeGame, newPlayer, sharedSession } from './harness.mjs';
import { n2 } from '../src/world/terrain.js';

const session = sharedSession();
const FIRST_FRAME = { timeout: 180_000 };
const TITLE = 'Blokkit ZIDA \u2014 1.1.9 (FULL FIX \u2014 no holes & no lag)';
const STATUS = 'HP: 20 | Mode: creative | Block: stone | Fly: off';
const NOTES = 'No-holes (edge faces przy braku s\u0105siada + remesh s\u0105siad\u00f3w), Host/Join (nick+4-cyfry), ' +
  'woda nieniszczalna + rozlew, spadanie luzem, survival (kamie\u0144 10 s), kapsu\u0142a ukryta, max 3 \u015bwiaty.';
const SEED = 12345;

// One player (browser context) whose pages hand their game and view to the
// test, record errors and accept every confirm.
async function newTester(t) {
  const player = await newPlayer(session.browser);
  t.after(() => player.context.close());
  await exposeGame(player.context);
  player.errors = [];
  player.open = async (path) => {
    const page = await player.context.newPage();
    page.on('pageerror', (e) => player.errors.push(`${path}: ${e.message}`));
    page.on('dialog', (dialog) => dialog.accept());
    await page.goto(session.launcher.url + path);
    await page.click('#btnPlay1');
    return page;
  };
  return player;
}

const rowNames = (page) => page.$$eval('#worldList .wname', (names) => names.map((n) => n.textContent));
const row = (page, name) => page.locator('#worldList .wrow', { has: page.locator(`.wname:text-is("${name}")`) });

// Play shows "Generating world…" at once; the first frame takes it away.
async function playAndWait(page, name) {
  await row(page, name).getByRole('button', { name: 'Play' }).click();
  await page.waitForSelector('.pageNotice', { state: 'detached', ...FIRST_FRAME });
  assert.equal(await page.locator('canvas').count(), 1);
}

// A world record put into storage as it stands, then played from the list.
async function playStored(player, name, mode) {
  const page = await player.open('sounds/');
  await page.evaluate((save) => localStorage.setItem(`bkt_world_${save.name}`, JSON.stringify(save)), { name, mode, seed: SEED, mp: 'sp', playerName: 'P' });
  await page.click('#btnOpenCreate');
  await page.click('#btnCancel'); // rebuilds the list
  await playAndWait(page, name);
  return page;
}

async function createOnLite(page, name) {
  await page.click('#btnOpenCreate');
  assert.equal(await page.isVisible('#createForm'), true);
  await page.fill('#cwName', name);
  await page.selectOption('#cwMode', 'creative');
  await page.fill('#cwSeed', String(SEED));
  await page.click('#btnCreate');
  assert.equal(await page.isHidden('#createForm'), true, 'Create hides the form');
}

async function createOnMain(page, name) {
  await page.fill('#cwName', name);
  await page.selectOption('#cwMode', 'creative');
  await page.fill('#cwSeed', String(SEED));
  await page.click('#btnCreate');
}

describe('the lite page', () => {
  test('its title, status line, world screen texts and empty list; no pause menu, debug panel or music', async (t) => {
    const player = await newTester(t);
    const page = await player.open('sounds/');
    assert.equal(await page.title(), TITLE);
    assert.equal(await page.textContent('#hud'), STATUS);
    assert.deepEqual(await page.$$eval('#pauseMenu, #debug, #fps, audio, #recipeBook', (found) => found.length), 0);
    assert.equal(await page.textContent('#worldsPanel h2'), 'WORLDS');
    assert.equal(await page.textContent('#worldsPanel p'), 'Zarz\u0105dzaj zapisami i odpalaj rozgrywk\u0119.');
    assert.equal(await page.textContent('#btnOpenCreate'), 'CREATE WORLD');
    assert.equal(await page.isHidden('#createForm'), true);
    assert.equal(await page.textContent('#cwCount'), 'World slots used: 0/3');
    assert.equal(await page.textContent('#worldList .emptyRow'), 'No worlds yet. Kliknij CREATE WORLD.');
    assert.equal(await page.textContent('#worldList .emptyRow b'), 'CREATE WORLD');
    assert.equal(await page.textContent('.notesHead'), '1.1.9 Fix');
    assert.equal(await page.textContent('.notesHead + .notes'), NOTES);
    // The toggle, and Cancel, which hides the form and keeps what was typed.
    await page.click('#btnOpenCreate');
    await page.fill('#cwName', 'kept');
    await page.click('#btnOpenCreate');
    assert.equal(await page.isHidden('#createForm'), true);
    await page.click('#btnOpenCreate');
    await page.click('#btnCancel');
    assert.equal(await page.isHidden('#createForm'), true);
    assert.equal(await page.inputValue('#cwName'), 'kept');
    assert.deepEqual(player.errors, []);
  });

  test('worlds made on either page are listed, played and deleted on the other', async (t) => {
    const player = await newTester(t);
    const main = await player.open('');
    await createOnMain(main, 'FromMain');
    await main.close();

    const lite = await player.open('sounds/');
    assert.deepEqual(await rowNames(lite), ['FromMain']);
    await createOnLite(lite, 'FromLite');
    assert.deepEqual(await rowNames(lite), ['FromLite', 'FromMain']);
    await playAndWait(lite, 'FromMain');
    assert.equal(await lite.textContent('#hud'), STATUS);
    await lite.close();

    const main2 = await player.open('');
    assert.deepEqual(await rowNames(main2), ['FromLite', 'FromMain']);
    await row(main2, 'FromLite').getByRole('button', { name: 'Delete' }).click();
    assert.deepEqual(await rowNames(main2), ['FromMain']);
    await main2.close();

    const lite2 = await player.open('sounds/');
    await row(lite2, 'FromMain').getByRole('button', { name: 'Delete' }).click();
    assert.deepEqual(await rowNames(lite2), []);
    assert.equal(await lite2.textContent('#worldList .emptyRow'), 'No worlds yet. Kliknij CREATE WORLD.');
    await createOnLite(lite2, 'LiteOnly');
    await lite2.close();

    const main3 = await player.open('');
    await playAndWait(main3, 'LiteOnly');
    assert.deepEqual(player.errors, []);
  });

  test('the sea is drawn as flat block faces in its own colour; Escape and F3 do nothing', async (t) => {
    const player = await newTester(t);
    const page = await playStored(player, 'Sea', 'creative');

    // Fly, then hang over open sea, looking straight down.
    // Three presses count only within a moment of page time, which a busy
    // machine can stretch: press again until flight is on.
    const flying = () => page.waitForFunction(() => document.querySelector('#flyflag').textContent === 'on', null, { timeout: 10_000 });
    for (let attempt = 0; attempt < 5; attempt++) {
      await Promise.all([0, 1, 2].map(() => page.keyboard.press('Space')));
      if (await flying().then(() => true, () => false)) break;
    }
    assert.equal(await page.textContent('#flyflag'), 'on');
    const sea = openSea(SEED);
    await page.evaluate(([x, z]) => {
      const { game, view } = window.__blokkit;
      Object.assign(game.player.pos, { x, y: 20, z });
      view.cam.rotation.set(-Math.PI / 2, 0, 0);
    }, sea);
    await page.waitForFunction(() => window.__blokkit.view.cam.position.y > 21);
    // The colour as drawn: without the vignette and the crosshair over it.
    await page.evaluate(() => ['#vignette', '#cross'].forEach((id) => document.querySelector(id).remove()));
    await nextFrames(page, 3);
    const shot = PNG.sync.read(await page.screenshot());
    const centre = pixel(shot, 640, 360);
    // The top face of a block lit by the ambient light and the sun; white clips.
    const lit = [0x8f, 0xd4, 0xff].map((c) => Math.min(255, Math.round(c * (0.65 + 0.75 * (120 / Math.hypot(60, 120, 40))))));
    assert.ok(centre.every((v, i) => Math.abs(v - lit[i]) <= 8), `sea at the centre ${centre}, expected about ${lit}`);
    assert.deepEqual(pixel(shot, 600, 330), centre, 'flat: one colour over the face');

    // Escape with the inventory closed, and F3: the page does nothing, F3's own action is not stopped.
    await page.evaluate(() => {
      window.keysLeftAlone = [];
      window.addEventListener('keydown', (e) => window.keysLeftAlone.push([e.code, e.defaultPrevented]));
    });
    await page.keyboard.press('Escape');
    await page.keyboard.press('F3');
    assert.deepEqual(await page.evaluate(() => window.keysLeftAlone), [['Escape', false], ['F3', false]]);
    assert.equal(await page.evaluate(() => window.__blokkit.game.paused), false);
    await nextFrames(page, 2);
    assert.equal(await page.isHidden('#inv'), true);
    assert.equal(await page.textContent('#hud'), 'HP: 20 | Mode: creative | Block: stone | Fly: on');
    // E opens the inventory screen, Escape closes it.
    await page.keyboard.press('KeyE');
    assert.equal(await page.isVisible('#inv'), true);
    assert.equal(await page.textContent('#craftBox .invLbl'), 'Craft 2\u00d72');
    assert.equal(await page.$$eval('#cGrid .cell', (cells) => cells.length), 4);
    assert.equal(await page.$$eval('#invGrid .cell .chip', (chips) => chips.length), 0, 'the creative backpack starts empty');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#inv'), true);
    assert.deepEqual(player.errors, []);
  });

  test('a survival shaft dug from the top to y = 1 takes just its own cells, with no error and full health', async (t) => {
    const player = await newTester(t);
    const page = await playStored(player, 'Shaft', 'survival');
    const changed = await page.evaluate(() => {
      const { world } = window.__blokkit.game;
      // Dry land with nothing over the 4 x 4 columns around the shaft: the
      // cells beside it rest on the ground.
      const top = (x, z) => world.heightAt(x, z);
      const clear = (x0, z0) => {
        for (let x = x0 - 1; x <= x0 + 2; x++) {
          for (let z = z0 - 1; z <= z0 + 2; z++) {
            if (top(x, z) < 17 || world.idAt(x, top(x, z), z) !== 1) return false;
          }
        }
        return true;
      };
      let x0 = 16;
      let z0 = 16;
      while (!clear(x0, z0)) [x0, z0] = x0 < 40 ? [x0 + 1, z0] : [16, z0 + 1];
      const snapshot = () => {
        const ids = [];
        for (let x = x0 - 4; x <= x0 + 5; x++) for (let z = z0 - 4; z <= z0 + 5; z++) for (let y = 0; y < 32; y++) ids.push(world.idAt(x, y, z));
        return ids;
      };
      const before = snapshot();
      for (let y = 31; y >= 1; y--) for (const [dx, dz] of [[0, 0], [1, 0], [0, 1], [1, 1]]) window.setBlock(x0 + dx, y, z0 + dz, 0);
      const after = snapshot();
      const inShaft = (i) => {
        const [x, z, y] = [x0 - 4 + Math.floor(i / 320), z0 - 4 + (Math.floor(i / 32) % 10), i % 32];
        return x >= x0 && x <= x0 + 1 && z >= z0 && z <= z0 + 1 && y >= 1;
      };
      return before.flatMap((id, i) => (after[i] !== id && !inShaft(i) ? [i] : []));
    });
    assert.deepEqual(changed, [], 'cells outside the shaft');
    await nextFrames(page, 3);
    assert.equal(await page.textContent('#hpLbl'), '20');
    assert.deepEqual(player.errors, []);
  });
});

// The column nearest the spawn whose neighbours three cells around are all
// sea (height 15 or less, water on top): no tree's leaves reach over it.
function openSea(seed) {
  const height = (x, z) => 18 + Math.floor(10 * n2(x, z, seed));
  const open = (x, z) => {
    for (let dx = -3; dx <= 3; dx++) for (let dz = -3; dz <= 3; dz++) if (height(x + dx, z + dz) > 15) return false;
    return true;
  };
  for (let r = 0; r < 80; r++) {
    for (let dx = -r; dx <= r; dx++) {
      for (let dz = -r; dz <= r; dz++) {
        if (Math.max(Math.abs(dx), Math.abs(dz)) === r && open(8 + dx, 8 + dz)) return [8 + dx + 0.5, 8 + dz + 0.5];
      }
    }
  }
  throw new Error('no open sea near the spawn');
}

function pixel(png, x, y) {
  const i = (y * png.width + x) * 4;
  return [png.data[i], png.data[i + 1], png.data[i + 2]];
}

const nextFrames = (page, n) =>
  page.evaluate((count) => new Promise((done) => {
    let left = count;
    const next = () => (--left > 0 ? requestAnimationFrame(next) : done());
    requestAnimationFrame(next);
  }), n);

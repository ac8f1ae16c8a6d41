// Survival health in a real browser: falls cost health that the status line
// shows, and a lethal landing ends in "You died!" and a new start.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { clearSkyOverSpawn, enterWorld, exposeGame, newPlayer, sharedSession } from './harness.mjs';

const session = sharedSession();
const SLOW = { timeout: 120_000 };
// Column (8, 8) of this seed tops out at 16. Trees grow where the page's
// unseeded random puts them: a crown over the column or a trunk under the
// player's box (it spans four columns) would hold the feet higher up.
const FLOOR = 16;
const standing = (floor) => {
  const { vel, pos } = window.__blokkit.game.player;
  return vel.y === 0 && pos.y < floor + 1.5;
};

describe('survival health', () => {
  let page;
  const dialogs = [];
  const errors = [];
  before(async () => {
    const player = await newPlayer(session.browser);
    await exposeGame(player.context);
    ({ page } = player);
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('dialog', (d) => {
      dialogs.push(`${d.type()}: ${d.message()}`);
      return d.accept();
    });
    await enterWorld(page, session.launcher.url, { name: 'Hurt', mode: 'survival', seed: 12345, mp: 'sp', playerName: 'P' });
    await clearSkyOverSpawn(page, FLOOR); // nothing to land on but the ground, no crown to respawn on
    await page.waitForFunction(standing, FLOOR, SLOW);
    // A landing from a tree at the start may have cost health already.
    await page.evaluate(() => {
      window.__blokkit.game.player.hp = 20;
    });
  });

  const state = () =>
    page.evaluate(() => {
      const { pos, vel, hp } = window.__blokkit.game.player;
      return { pos: { ...pos }, vy: vel.y, hp, hud: document.querySelector('#hud').textContent };
    });

  test('a twelve-block fall costs health, and the status line shows it beside the other live fields', async () => {
    const start = await state();
    await page.evaluate(() => {
      window.__blokkit.game.player.pos.y += 12;
    });
    await page.waitForFunction((hp) => window.__blokkit.game.player.hp < hp, start.hp, SLOW);
    // The status line catches up on the frame after the landing.
    await page.waitForFunction(() => document.querySelector('#hpLbl').textContent === String(window.__blokkit.game.player.hp), null, SLOW);
    const after = await state();
    assert.match(after.hud, new RegExp(`^HP: ${after.hp} \\| FPS: \\d+ \\| Mode: survival \\| Block: stone \\| Fly: off$`));
    assert.deepEqual(dialogs, []);
  });

  test('a lethal landing says "You died!" and starts again at the spawn column with full health', async () => {
    assert.ok((await state()).hp < 20);
    await page.waitForFunction(standing, FLOOR, SLOW);
    await page.evaluate(() => {
      const { player } = window.__blokkit.game;
      player.pos.y += 1;
      player.vel.y = -40;
    });
    await page.waitForFunction(() => document.querySelector('#hpLbl').textContent === '20', null, SLOW);
    assert.deepEqual(dialogs, ['alert: You died!']);
    const { pos, hp } = await state();
    assert.equal(hp, 20);
    assert.deepEqual([pos.x, pos.z], [8, 8]);
    assert.ok(pos.y >= FLOOR + 1 && pos.y <= FLOOR + 3, `feet at ${pos.y} over the floor at ${FLOOR}`);
    assert.deepEqual(errors, []);
  });
});

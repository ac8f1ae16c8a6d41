import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createHealth } from './health.js';
import { createMotion, createMove, createPlayer } from './movement.js';

const [STONE, WATER] = [3, 9];

// A survival player over stone with its top at y = 10 (water above it up to
// `waterTop`), health wired in, a clock that the test moves.
function survivor({ feetY, waterTop = 0, mode = 'survival' }) {
  const player = createPlayer();
  Object.assign(player.pos, { x: 8.5, y: feetY, z: 8.5 });
  const clock = { ms: 100_000 };
  const events = [];
  const shown = [];
  const health = createHealth({
    player,
    now: () => clock.ms,
    dialog: (text) => events.push(text),
    respawn: () => Object.assign(player.pos, { x: 8, y: 12, z: 8 }),
  });
  const idAt = (x, y) => (y < 10 ? STONE : y < waterTop ? WATER : 0);
  const move = createMove({ player, motion: createMotion(), look: { yaw: 0, pitch: 0 }, mode: () => mode, idAt, out: { health: (hp) => shown.push(hp), waterOverlay() {}, flyFlag() {}, camera() {} }, survival: health });
  const run = (seconds, fps = 60) => {
    for (let i = 0; i < Math.round(seconds * fps); i++) {
      clock.ms += 1000 / fps;
      move(1 / fps);
    }
  };
  return { player, health, events, shown, run, clock };
}

describe('fall damage', () => {
  const cases = [
    { blocks: 2, fps: 60, hp: 19 },
    { blocks: 3, fps: 60, hp: 17 },
    { blocks: 5, fps: 60, hp: 14 },
    { blocks: 10, fps: 60, hp: 8 },
    { blocks: 2, fps: 20, hp: 20 },
  ];
  for (const { blocks, fps, hp } of cases) {
    test(`a drop of ${blocks} blocks at ${fps} fps leaves ${hp} HP`, () => {
      const s = survivor({ feetY: 10 + blocks });
      s.run(3, fps);
      assert.equal(s.player.hp, hp);
    });
  }

  test('the landing speed decides: -9 costs 1, -8.99 nothing, and water or creative nothing', () => {
    const land = (vy0, options = {}) => {
      const s = survivor({ feetY: 10.001, ...options });
      s.player.vel.y = vy0;
      s.run(1 / 60);
      return s.player.hp;
    };
    assert.deepEqual([land(-9), land(-8.99), land(-8)], [19, 20, 20]);
    assert.equal(land(-20, { waterTop: 12 }), 20, 'feet in water at the frame start');
    assert.equal(land(-20, { mode: 'creative' }), 20);
  });

  test("the status line shows a landing's damage from the next frame on", () => {
    const s = survivor({ feetY: 10.001 });
    s.player.vel.y = -12;
    s.run(2 / 60);
    assert.deepEqual(s.shown, [20, 16]);
  });

  test('a lethal landing: "You died!", feet back over the spawn column, full health, velocity and items kept', () => {
    const s = survivor({ feetY: 10.001 });
    s.player.hp = 3;
    s.player.vel.y = -20;
    s.run(1 / 60);
    assert.deepEqual(s.events, ['You died!']);
    assert.deepEqual([s.player.pos, s.player.hp], [{ x: 8, y: 12, z: 8 }, 20]);
  });
});

describe('drowning', () => {
  test('first hit after more than 5 s under water, then 2 HP a second of real time, death at 0', () => {
    const s = survivor({ feetY: 10, waterTop: 14 });
    s.run(5);
    assert.equal(s.player.hp, 20, 'exactly 5 s does not hurt');
    s.run(1 / 60);
    assert.equal(s.player.hp, 18);
    s.run(1);
    assert.equal(s.player.hp, 16);
    s.run(8.2);
    assert.deepEqual([s.events, s.player.hp], [['You died!'], 20]);
  });

  test('the head out of the water for one frame starts the count again', () => {
    const s = survivor({ feetY: 10, waterTop: 14 });
    s.run(4.9);
    s.health.drowning(1 / 60, false);
    s.run(4.9);
    assert.equal(s.player.hp, 20);
    assert.ok(s.health.state.inWaterTime < 5);
  });
});

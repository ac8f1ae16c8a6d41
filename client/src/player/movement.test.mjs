import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { collideAxis, solidTest } from './collision.js';
import { createMotion, createMove, createPlayer, MOVEMENT } from './movement.js';

const [STONE, WATER] = [3, 9];
const FACING = { minusZ: 0, plusX: -Math.PI / 2, plusXminusZ: -Math.PI / 4 };

// A block lookup from rules, first match wins; every other cell is air.
const blocks = (...rules) => (x, y, z) => {
  for (const rule of rules) {
    const id = rule(x, y, z);
    if (id !== undefined) return id;
  }
  return 0;
};
const groundBelow = (top) => (x, y) => (y < top ? STONE : undefined);

// One player in one block world, moved frame by frame; the page outputs recorded.
function rig({ idAt, at, keys = [], yaw = 0, mode = 'creative', fly = false, survival }) {
  const player = createPlayer();
  Object.assign(player.pos, at);
  const motion = createMotion();
  for (const code of keys) motion.keys[code] = true;
  motion.fly = fly;
  const seen = { overlay: [], flyFlag: [], health: [], camera: null };
  const out = {
    health: (hp) => seen.health.push(hp),
    waterOverlay: (opacity) => seen.overlay.push(opacity),
    flyFlag: (text) => seen.flyFlag.push(text),
    camera: (x, y, z) => {
      seen.camera = { x, y, z };
    },
  };
  const move = createMove({ player, motion, look: { yaw, pitch: 0 }, mode: () => mode, idAt, out, survival });
  // Runs for `seconds` at a steady frame rate; returns the highest feet y seen.
  function run(seconds, fps = 60) {
    let top = player.pos.y;
    for (let i = 0; i < Math.round(seconds * fps); i++) {
      move(1 / fps);
      top = Math.max(top, player.pos.y);
    }
    return top;
  }
  return { player, motion, seen, run };
}

describe('walking', () => {
  test('a dropped player settles on the ground, resting less than one frame\'s fall above it', () => {
    for (const fps of [60, 20]) {
      const { player, seen, run } = rig({ idAt: blocks(groundBelow(10)), at: { x: 8.5, y: 12.5, z: 8.5 } });
      run(2, fps);
      const rest = player.pos.y;
      run(1, fps);
      assert.equal(player.pos.y, rest, `${fps} fps`);
      assert.equal(player.vel.y, 0);
      const gap = rest - 10;
      assert.ok(gap >= 0 && gap < MOVEMENT.gravity / fps ** 2, `${fps} fps: gap ${gap}`);
      // At rest the eye stands 1.6 above the feet, 0.02 towards +x.
      assert.deepEqual(seen.camera, { x: 8.52, y: rest + 1.6, z: 8.5 });
    }
  });

  test('a wall stops the box short by less than one step, and a diagonal walk slides along it', () => {
    const wall = (x, y) => (x >= 10 && y >= 10 ? STONE : undefined);
    const cases = [
      { name: 'straight in', yaw: FACING.plusX, dz: 0 },
      { name: 'diagonal', yaw: FACING.plusXminusZ, dz: -6 * Math.SQRT1_2 },
    ];
    for (const { name, yaw, dz } of cases) {
      const { player, run } = rig({ idAt: blocks(groundBelow(10), wall), at: { x: 8.5, y: 10, z: 8.5 }, keys: ['KeyW'], yaw });
      run(1);
      const gap = 10 - (player.pos.x + 0.3);
      assert.ok(gap > 0 && gap < 6 / 60, `${name}: gap ${gap}`);
      assert.ok(Math.abs(player.pos.z - (8.5 + dz)) < 1e-9, `${name}: z ${player.pos.z}`);
    }
  });

  test('keys that cancel out give no motion and no bob', () => {
    for (const keys of [['KeyW', 'KeyS'], ['KeyA', 'KeyD'], ['KeyW', 'KeyS', 'KeyA', 'KeyD']]) {
      const { player, motion, seen, run } = rig({ idAt: blocks(groundBelow(10)), at: { x: 8.5, y: 10, z: 8.5 }, keys, yaw: 0.7 });
      motion.sway = 1;
      run(1);
      assert.deepEqual([player.pos.x, player.pos.z], [8.5, 8.5], keys.join('+'));
      assert.ok(motion.sway < 0.01);
      assert.equal(seen.camera.y, player.pos.y + 1.6);
    }
  });

  // Gravity comes before each move, so the jump is lower at a lower frame
  // rate. The first jump peaks within 0.4 s; Space held jumps again on landing.
  test('jump height depends on the frame rate: a one-block step is climbable at 60 fps only', () => {
    const step = (x, y) => (x >= 9 && y === 10 ? STONE : undefined);
    for (const [fps, height, climbs] of [[60, 1.056, true], [20, 0.945, false]]) {
      const jump = rig({ idAt: blocks(groundBelow(10)), at: { x: 8.5, y: 10, z: 8.5 }, keys: ['Space'] });
      assert.ok(Math.abs(jump.run(0.4, fps) - 10 - height) < 0.001, `${fps} fps`);
      // One jump: Space held again would jump on from up to 0.1 above the ground.
      const climb = rig({ idAt: blocks(groundBelow(10), step), at: { x: 8.69, y: 10, z: 8.5 }, keys: ['KeyW', 'Space'], yaw: FACING.plusX });
      climb.run(1 / fps, fps);
      climb.motion.keys.Space = false;
      climb.run(2, fps);
      assert.equal(climb.player.pos.x > 9, climbs, `${fps} fps: x ${climb.player.pos.x}`);
    }
  });

  test('only ground under the feet centre carries a jump', () => {
    const ledge = (x, y) => (x >= 9 && y < 10 ? STONE : undefined);
    for (const [x, jumps] of [[8.8, false], [9.2, true]]) {
      const { player, run } = rig({ idAt: blocks(ledge), at: { x, y: 10, z: 8.5 }, keys: ['Space'] });
      const top = run(0.5);
      assert.equal(top > 10.5, jumps, `x ${x}`);
      if (!jumps) assert.equal(player.pos.y, 10, 'held up by the rest of the footprint');
    }
  });

  test('a fall faster than a block per frame still stops on a one-block floor', () => {
    const thinFloor = blocks((x, y) => (y === 5 ? STONE : undefined));
    const solid = solidTest(thinFloor);
    for (const [vy, y] of [[-10, 6], [-30, 6]]) {
      const player = { pos: { x: 0.5, y: 6, z: 0.5 }, vel: { x: 0, y: vy, z: 0 }, size: MOVEMENT.size };
      collideAxis(player, 'y', 0.05, solid);
      assert.equal(player.pos.y, y, `vy ${vy}`);
    }
  });
});

describe('swimming', () => {
  // Water fills y 0 to 29; nothing lies beneath.
  const sea = blocks((x, y) => (y >= 0 && y < 30 ? WATER : undefined));
  test('Space rises at 4; without it the body sinks ever faster', () => {
    const up = rig({ idAt: sea, at: { x: 0.5, y: 10, z: 0.5 }, keys: ['Space'] });
    up.run(1);
    assert.ok(Math.abs(up.player.pos.y - 14) < 1e-9);
    assert.equal(up.player.vel.y, 4);
    const down = rig({ idAt: sea, at: { x: 0.5, y: 25, z: 0.5 } });
    down.run(3);
    assert.ok(Math.abs(down.player.vel.y + 12) < 1e-9, `vel.y ${down.player.vel.y}`);
    assert.ok(Math.abs(down.player.pos.y - (25 - (4 / 3600) * (180 * 181) / 2)) < 1e-9);
  });

  test('the overlay follows the head cell, swimming the feet cell', () => {
    const surface = blocks(groundBelow(0), (x, y) => (y < 10 ? WATER : undefined));
    for (const [y, overlay] of [[9.5, 0], [8.0, 1]]) {
      const { player, seen, run } = rig({ idAt: surface, at: { x: 0.5, y, z: 0.5 }, keys: ['Space'] });
      run(1 / 60);
      assert.deepEqual(seen.overlay, [overlay], `feet at ${y}`);
      assert.equal(player.vel.y, 4, 'swims up with the feet in water');
    }
  });
});

describe('flying', () => {
  const rock = blocks(() => STONE);
  test('passes up and down through blocks; sideways it still collides', () => {
    const cases = [
      { keys: ['Space'], dy: 6 },
      { keys: ['ShiftLeft'], dy: -10 },
      { keys: ['Space', 'ShiftLeft'], dy: 0 },
      { keys: ['KeyW', 'Space'], dy: 6 },
    ];
    for (const { keys, dy } of cases) {
      const { player, seen, run } = rig({ idAt: rock, at: { x: 8.5, y: 10, z: 8.5 }, keys, fly: true });
      run(1);
      assert.ok(Math.abs(player.pos.y - 10 - dy) < 1e-9, `${keys}: y ${player.pos.y}`);
      assert.deepEqual([player.pos.x, player.pos.z], [8.5, 8.5], `${keys}: buried, no way sideways`);
      assert.deepEqual(seen.flyFlag, []);
    }
  });

  test('flight is creative only: a walking frame ends it and shows "off"', () => {
    const { player, motion, seen, run } = rig({ idAt: blocks(), at: { x: 0.5, y: 20, z: 0.5 }, mode: 'survival', fly: true, keys: ['Space'] });
    run(1 / 60);
    assert.equal(motion.fly, false);
    assert.deepEqual(seen.flyFlag, ['off']);
    assert.ok(player.pos.y < 20);
  });
});

test('survival steps run in survival only: drowning, the health shown, then fall damage with the velocity before gravity', () => {
  for (const mode of ['survival', 'creative']) {
    const calls = [];
    const survival = {
      drowning: (dt, headInWater) => calls.push(['drowning', headInWater]),
      fallDamage: (vy0, water) => calls.push(['fall', vy0, water]),
    };
    const { player, run, seen } = rig({ idAt: blocks(groundBelow(10)), at: { x: 0.5, y: 10, z: 0.5 }, mode, survival });
    seen.health = calls;
    player.vel.y = -9;
    run(1 / 60);
    const expected = mode === 'survival' ? [['drowning', false], 20, ['fall', -9, false]] : [];
    assert.deepEqual(calls, expected, mode);
    assert.equal(player.vel.y, 0);
  }
});

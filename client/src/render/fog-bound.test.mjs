import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FOG_BOUND, mayShow, shadowBall, sightReach } from './fog-bound.js';
import { PRESETS } from './graphics.js';

// The depth at which a point at `distance` is seen along the frustum's corner.
function cornerDepth(distance, fov, aspect) {
  const half = Math.tan((fov * Math.PI) / 360);
  return distance / Math.hypot(half * aspect, half, 1);
}

// The fog factor as the shader computes it, in 32-bit floats.
const fogFactor = (density, depth) => Math.fround(1 - Math.fround(Math.exp(-Math.fround(density * density * depth * depth))));

describe('sightReach', () => {
  test('a point past it is exactly fog-coloured from any view angle; the fog is not complete before', () => {
    for (const [quality, { fog }] of Object.entries(PRESETS)) {
      for (const aspect of [0.5, 1, 16 / 9, 21 / 9]) {
        const reach = sightReach({ density: fog, fov: 75, aspect, far: 1000 });
        const depth = cornerDepth(reach, 75, aspect);
        assert.ok(Math.abs(depth - FOG_BOUND.cut / fog) < 1e-9, `${quality} at ${aspect}`);
        assert.equal(fogFactor(fog, depth), 1, `${quality} at ${aspect}: complete at the bound`);
        assert.ok(fogFactor(fog, depth * 0.95) < 1, `${quality} at ${aspect}: not complete well before`);
      }
    }
  });

  test('a wider window reaches farther; the far plane bounds thin fog', () => {
    const at = (aspect, density = 0.012) => sightReach({ density, fov: 75, aspect, far: 1000 });
    assert.ok(at(21 / 9) > at(16 / 9) && at(16 / 9) > at(1));
    assert.ok(Math.abs(cornerDepth(at(1, 0.001), 75, 1) - 1000) < 1e-9);
    assert.ok(Math.abs(cornerDepth(at(1, 0), 75, 1) - 1000) < 1e-9);
  });
});

describe('mayShow', () => {
  const sun = { position: { x: 60, y: 120, z: 40 }, target: { position: { x: 0, y: 0, z: 0 } }, castShadow: true,
    shadow: { camera: { near: 1, far: 400, left: -120, right: 120, top: 120, bottom: -120 } } };

  test('the shadow box of the game\'s sun lies within its ball', () => {
    const ball = shadowBall(sun);
    const toSun = Math.hypot(60, 120, 40);
    // The farthest box corner from the target: the far end, diagonally out.
    assert.ok(Math.abs(ball.radius - Math.hypot(400 - toSun, 120, 120)) < 1e-9);
  });

  test('the column by its nearest point, within the reach or inside a shadow box that is in sight', () => {
    const ball = { x: 0, z: 0, radius: 100 };
    // [case, eye x, shadow ball, column x0..x1 along x at z 0..16, extra, shown]
    const cases = [
      ['nearest point just inside', 0, null, 199, 215, 0, true],
      ['nearest point just outside', 0, null, 201, 217, 0, false],
      ['the extra widens it', 0, null, 201, 217, 5, true],
      ['eye inside the column', 300, null, 296, 312, 0, true],
      ['beyond the reach but casting into a box in sight', 270, ball, 40, 56, 0, true],
      ['in the box, but the box is out of sight', 320, ball, 40, 56, 0, false],
      ['in sight of the box but outside it', 250, ball, -120, -104, 0, false],
    ];
    for (const [name, x, shadow, x0, x1, extra, shown] of cases) {
      assert.equal(mayShow({ x, z: 8, reach: 200, shadow }, x0, 0, x1, 16, extra), shown, name);
    }
  });
});

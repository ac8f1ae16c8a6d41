import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FogExp2, PerspectiveCamera, Scene, Vector3 } from 'three';
import { FOG_BOUND, mayShow, shadowBall, sightReach, viewSight } from './fog-bound.js';
import { PRESETS } from './graphics.js';
import { addLights, LIGHTS } from './lights.js';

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

// The game's sun, set up as the page does, then moved: `offset` from a
// target at `target`, with the shadow camera's planes changed by `camera`.
function sunAt(target = [0, 0, 0], offset = LIGHTS.sun.position, camera = {}) {
  const shadow = { ...LIGHTS.sun.shadow, camera: { ...LIGHTS.sun.shadow.camera, ...camera } };
  const position = offset.map((d, i) => target[i] + d);
  const { sun } = addLights(new Scene(), { ...LIGHTS, sun: { ...LIGHTS.sun, position, shadow } });
  sun.target.position.set(...target);
  return sun;
}

// The distance from the sun's target to the farthest corner of the box that
// three.js draws the sun's shadows in.
function farthestBoxCorner(sun) {
  sun.updateMatrixWorld();
  sun.target.updateMatrixWorld();
  sun.shadow.updateMatrices(sun);
  let farthest = 0;
  for (const x of [-1, 1]) for (const y of [-1, 1]) for (const z of [-1, 1]) {
    farthest = Math.max(farthest, new Vector3(x, y, z).unproject(sun.shadow.camera).distanceTo(sun.target.position));
  }
  return farthest;
}

describe('shadowBall', () => {
  test('the smallest ball around the target that holds the whole shadow box', () => {
    // [case, sun]: boxes lopsided about their axis, and a target near one end of the box.
    const cases = [
      ['the game\'s sun', sunAt()],
      ['wider to the left and below, the target near the far end', sunAt([500, 0, -300], [30, 300, -20], { near: 1, far: 320, left: -150, right: 60, top: 40, bottom: -90 })],
      ['wider to the right and above, the target near the near end', sunAt([-200, 10, 700], [100, 80, 50], { near: 5, far: 600, left: -30, right: 140, top: 110, bottom: -20 })],
    ];
    for (const [name, sun] of cases) {
      const ball = shadowBall(sun);
      const { x, z } = sun.target.position;
      assert.deepEqual({ x: ball.x, z: ball.z }, { x, z }, name);
      assert.ok(Math.abs(ball.radius - farthestBoxCorner(sun)) < 1e-9, `${name}: radius ${ball.radius}, farthest corner ${farthestBoxCorner(sun)}`);
    }
  });
});

describe('viewSight', () => {
  test('a shadow ball only while shadows are drawn and the sun casts them', () => {
    const cam = new PerspectiveCamera(75, 16 / 9, 0.1, 1000);
    cam.position.set(300, 40, -70);
    const scene = new Scene();
    scene.fog = new FogExp2(0x9fd3ff, PRESETS.medium.fog);
    const reach = sightReach({ density: PRESETS.medium.fog, fov: 75, aspect: 16 / 9, far: 1000 });
    // [shadow maps on, sun casts shadows, shadow]
    const cases = [[true, true, shadowBall(sunAt())], [false, true, null], [true, false, null]];
    for (const [enabled, castShadow, shadow] of cases) {
      const sun = sunAt();
      sun.castShadow = castShadow;
      assert.deepEqual(viewSight({ cam, scene, renderer: { shadowMap: { enabled } }, sun }), { x: 300, z: -70, reach, shadow }, `maps ${enabled}, casts ${castShadow}`);
    }
  });
});

describe('mayShow', () => {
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

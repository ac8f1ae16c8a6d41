import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { dayNightStep, skyColor } from './sky.js';

const rgb = (hex) => [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255].map((c) => c / 255);
const close = (actual, expected, name) =>
  [actual].flat().forEach((v, i) => assert.ok(Math.abs(v - [expected].flat()[i]) < 1e-3, `${name}: ${actual} vs ${expected}`));

// Stand-ins that record what the step sets.
function sky() {
  const colour = () => ({ setRGB(r, g, b) { this.rgb = [r, g, b]; } });
  return {
    sun: { intensity: 0, position: { set(x, y, z) { this.xyz = [x, y, z]; } } },
    ambientLight: { intensity: 0 },
    scene: { background: colour(), fog: { color: colour() } },
  };
}

describe('the day-night step', () => {
  const cases = [
    // gameTime after the step, sun position, sun and ambient intensity, sky
    { name: 'a world start, a third of the day', time: 8000, sun: [-50, 86.603, 40], light: [0.866, 0.433], sky: [0xffd8b8, 0x87c6ff, 1 / 3] },
    { name: 'sunrise: night sky, dim floors', time: 0, sun: [100, 0, 40], light: [0.1, 0.1], sky: [0x0a0a2a, 0xffd8b8, 0] },
    { name: 'noon: morning sky', time: 6000, sun: [0, 100, 40], light: [1, 0.5], sky: [0xffd8b8, 0x87c6ff, 0] },
    { name: 'sunset: day sky', time: 12000, sun: [-100, 0, 40], light: [0.1, 0.1], sky: [0x87c6ff, 0xff8c69, 0] },
    { name: 'midnight: evening sky, the sun below', time: 18000, sun: [0, -100, 40], light: [0.1, 0.1], sky: [0xff8c69, 0x0a0a2a, 0] },
    { name: 'the next day wraps', time: 24000 + 6000, sun: [0, 100, 40], light: [1, 0.5], sky: [0xffd8b8, 0x87c6ff, 0] },
  ];
  for (const { name, time, sun, light, sky: [from, to, f] } of cases) {
    test(name, () => {
      const s = sky();
      const clock = { gameTime: time - 0.5 };
      dayNightStep(clock, 0.05, s);
      assert.equal(clock.gameTime, time);
      close(s.sun.position.xyz, sun, 'sun');
      close([s.sun.intensity, s.ambientLight.intensity], light, 'intensities');
      const want = rgb(from).map((c, i) => c + (rgb(to)[i] - c) * f);
      close(s.scene.background.rgb, want, 'background');
      assert.deepEqual(s.scene.fog.color.rgb, s.scene.background.rgb);
    });
  }

  test('each quarter blends its two key colours, halfway at its middle', () => {
    const keys = [0x0a0a2a, 0xffd8b8, 0x87c6ff, 0xff8c69, 0x0a0a2a];
    for (let q = 0; q < 4; q++) {
      const { r, g, b } = skyColor(q * 0.25 + 0.125);
      close([r, g, b], rgb(keys[q]).map((c, i) => (c + rgb(keys[q + 1])[i]) / 2), `quarter ${q}`);
    }
  });
});

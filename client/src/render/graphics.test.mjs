import assert from 'node:assert/strict';
import { test } from 'node:test';
import { applyGraphicsSettings } from './graphics.js';

const FILTERS = { pcf: 'PCF', pcfSoft: 'PCFSoft' };

// A view of stand-ins: a soft-PCF renderer with a 2048 map in use.
function viewAt() {
  const map = { disposed: false, dispose() { this.disposed = true; } };
  const materials = [{ needsUpdate: false }, { needsUpdate: false }, { needsUpdate: false }];
  const objects = [{ material: materials[0] }, { material: [materials[1], materials[2]] }, {}];
  return {
    map,
    materials,
    renderer: { shadowMap: { enabled: true, type: 'PCFSoft' } },
    sun: { shadow: { map, mapSize: { x: 2048, y: 2048, set(x, y) { Object.assign(this, { x, y }); } } } },
    scene: { fog: { density: 0 }, traverse: (fn) => objects.forEach(fn) },
    water: { visible: false },
  };
}

test('presets', () => {
  const cases = [
    { quality: 'low', shadows: false, size: 2048, filter: 'PCFSoft', fog: 0.02, released: false },
    { quality: 'medium', shadows: true, size: 1024, filter: 'PCF', fog: 0.012, released: true },
    { quality: 'high', shadows: true, size: 2048, filter: 'PCFSoft', fog: 0.01, released: false },
    { quality: 'cosmos', shadows: true, size: 4096, filter: 'PCFSoft', fog: 0.008, released: true },
  ];
  for (const { quality, shadows, size, filter, fog, released } of cases) {
    const v = viewAt();
    applyGraphicsSettings(quality, v, undefined, FILTERS);
    const { renderer, sun, scene } = v;
    assert.deepEqual(
      [renderer.shadowMap.enabled, sun.shadow.mapSize.x, renderer.shadowMap.type, scene.fog.density],
      [shadows, size, filter, fog],
      quality,
    );
    // A new size takes effect only once the map in use is gone.
    assert.equal(v.map.disposed, released, `${quality}: old map released`);
    assert.equal(sun.shadow.map === null, released);
    assert.equal(v.water.visible, true);
    assert.ok(v.materials.every((m) => m.needsUpdate), `${quality}: every material recompiles`);
  }
});

test('before a world exists nothing happens', () => {
  assert.doesNotThrow(() => applyGraphicsSettings('high', { renderer: null, sun: null, scene: null }));
});

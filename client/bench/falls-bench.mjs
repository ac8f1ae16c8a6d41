// Falls benchmark: what digging and collapsing cost the lite page, where
// every solid block falls. Prints figures; asserts nothing.
//
//   node client/bench/falls-bench.mjs
//
// - A survival shaft of 2 x 2 columns dug from y = 31 down to y = 1 in a
//   generated world (radius 1), once with the floor of the world holding the
//   lowest layer and once without it (the rule turned off), as the world stood
//   before: blocks that left their cells, cells changed outside the shaft, the
//   time of the digging writes and the frames until every loose block ended.
// - A bridge of planks on one pillar, the pillar taken away: the blocks that
//   fell and the time per block, at growing lengths (loose meshes stubbed).
//   Falls run from a work list: nested calls ran out of stack at a few
//   thousand planks.
import { performance } from 'node:perf_hooks';
import { Scene } from 'three';
import { LITE_FALLING, LITE_REGISTRY, LITE_WORLD } from '../src/lite-settings.js';
import { createChunkStore } from '../src/world/chunks.js';
import { createFalling } from '../src/world/falling.js';
import { setupPhysics } from '../src/world/setup-physics.js';
import { createWorld } from '../src/world/world.js';

const SEED = 12345;
const DT = 0.05;
const [GRASS, STONE, PLANKS] = [1, 3, 4];
const FAR = { pos: { x: 1e6, y: 1e6, z: 1e6 } };

function shaft(floor) {
  const scene = new Scene();
  const world = createWorld({ scene, seed: SEED, random: () => 1, ...LITE_WORLD.world, renderDistance: 1 });
  world.spawn();
  const rules = { ...LITE_FALLING.rules, floor };
  const physics = setupPhysics({ world, scene, player: FAR, addInv: () => {}, rules, meshStyle: LITE_FALLING.meshStyle });
  const [x0, z0] = landNear(world, 20, 20);
  const snapshot = () => {
    const ids = [];
    for (let x = x0 - 24; x <= x0 + 24; x++) for (let z = z0 - 24; z <= z0 + 24; z++) for (let y = 0; y < 32; y++) ids.push(world.idAt(x, y, z));
    return ids;
  };
  const inShaft = (i) => {
    const y = i % 32;
    const z = z0 - 24 + (Math.floor(i / 32) % 49);
    const x = x0 - 24 + Math.floor(i / (32 * 49));
    return y >= 1 && (x === x0 || x === x0 + 1) && (z === z0 || z === z0 + 1);
  };
  const before = snapshot();
  const t0 = performance.now();
  for (let y = 31; y >= 1; y--) for (const [dx, dz] of [[0, 0], [1, 0], [0, 1], [1, 1]]) world.setBlock(x0 + dx, y, z0 + dz, 0);
  const digMs = performance.now() - t0;
  const fell = physics.falling.loose.length;
  let frames = 0;
  const t1 = performance.now();
  while (physics.falling.loose.length) {
    physics.phys(DT);
    frames++;
  }
  const settleMs = performance.now() - t1;
  const after = snapshot();
  const outside = before.filter((id, i) => after[i] !== id && !inShaft(i)).length;
  return { fell, outside, digMs, frames, settleMs };
}

// Dry land whose 4 x 4 columns around the shaft carry nothing.
function landNear(world, x, z) {
  const clear = (x0, z0) => {
    for (let dx = -1; dx <= 2; dx++) {
      for (let dz = -1; dz <= 2; dz++) {
        const h = world.heightAt(x0 + dx, z0 + dz);
        if (h < 17 || world.idAt(x0 + dx, h, z0 + dz) !== GRASS) return false;
      }
    }
    return true;
  };
  for (let r = 0; r < 20; r++) for (let dx = -r; dx <= r; dx++) for (let dz = -r; dz <= r; dz++) if (clear(x + dx, z + dz)) return [x + dx, z + dz];
  throw new Error('no dry land near');
}

function bridge(length) {
  const store = createChunkStore({ registry: LITE_REGISTRY });
  const falling = createFalling({
    store, player: FAR, addInv: () => {}, registry: LITE_REGISTRY, rules: LITE_FALLING.rules,
    meshes: { add: (id, x, y, z) => ({ position: { x, y, z } }), remove() {} },
  });
  store.hooks.tryFall = falling.tryFall;
  store.setBlock(0, 0, 0, STONE, true);
  for (let y = 1; y < 10; y++) store.setBlock(0, y, 0, PLANKS, true);
  for (let x = 0; x < length; x++) store.setBlock(x, 10, 0, PLANKS, true);
  const t0 = performance.now();
  store.setBlock(0, 1, 0, 0);
  return { fell: falling.loose.length, ms: performance.now() - t0 };
}

const f = (v, d = 1) => v.toFixed(d).padStart(9);
console.log('survival shaft to y = 1, lite page, seed 12345, radius 1');
console.log('                 fell   outside    dig ms    frames  settle ms');
for (const [name, floor] of [['floor', true], ['no floor', false]]) {
  const r = shaft(floor);
  console.log(`${name.padEnd(12)} ${String(r.fell).padStart(8)} ${String(r.outside).padStart(9)} ${f(r.digMs)} ${String(r.frames).padStart(9)} ${f(r.settleMs)}`);
}
console.log('\nbridge of planks on one pillar, the pillar taken away');
console.log('   planks      fell        ms  us/block');
for (const length of [1000, 5000, 20000, 100000]) {
  const r = bridge(length);
  console.log(`${String(length).padStart(9)} ${String(r.fell).padStart(9)} ${f(r.ms)} ${f((r.ms * 1000) / r.fell, 2)}`);
}

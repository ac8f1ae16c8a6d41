import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Scene } from 'three';
import { makeWorld } from '../../bench/world-literal.mjs';
import { createChunkMeshes } from '../render/chunk-meshes.js';
import { keyText, packKey } from './chunks.js';
import { columnHeight } from './terrain.js';
import { createWorld, publishSetBlock } from './world.js';

const [STONE, LEAVES] = [3, 8];
const NO_TREES = () => 1;

function newWorld(options) {
  const scene = new Scene();
  return { scene, ...createWorld({ scene, random: NO_TREES, ...options }) };
}
const generatedColumns = (world) => [...world.streaming.generated].map(keyText).sort();

function square(cx, cz, r) {
  const keys = [];
  for (let x = cx - r; x <= cx + r; x++) for (let z = cz - r; z <= cz + r; z++) keys.push(`${x},0,${z}`);
  return keys.sort();
}

// Each mesh of the world against a build made now, from scratch.
function assertMeshesCurrent(world) {
  const fresh = createChunkMeshes({ store: world.store, scene: new Scene() });
  for (const [k, mesh] of world.meshes) {
    const [cx, cy, cz] = keyText(k).split(',').map(Number);
    fresh.buildChunk(cx, cy, cz);
    const expected = fresh.meshes.get(k).geometry;
    for (const name of ['position', 'normal', 'color']) {
      assert.deepEqual(mesh.geometry.getAttribute(name).array, expected.getAttribute(name).array, `${keyText(k)} ${name}`);
    }
  }
  assert.deepEqual(new Set(world.scene.children), new Set(world.meshes.values()));
}

describe('ensureAround', () => {
  test('generates the square of chunk columns around the player chunk, each once', () => {
    const world = newWorld({ renderDistance: 1 });
    world.ensureAround(-0.5, 15.99);
    assert.deepEqual(generatedColumns(world), square(-1, 0, 1));
    world.setBlock(-20, 30, 5, STONE);
    world.streaming.renderDistance = 0;
    world.ensureAround(-0.5, 15.99);
    world.streaming.renderDistance = 2;
    world.ensureAround(-0.5, 15.99);
    assert.deepEqual(generatedColumns(world), square(-1, 0, 2));
    assert.equal(world.idAt(-20, 30, 5), STONE);
  });

  test('leaves a mesh on every chunk that equals a fresh build, also after crossing borders', () => {
    const world = newWorld({ renderDistance: 2, random: () => 0.02 });
    world.ensureAround(8, 8);
    for (const k of world.streaming.generated) assert.ok(world.meshes.has(k), keyText(k));
    assertMeshesCurrent(world);
    world.ensureAround(8 + 16, 8);
    world.ensureAround(8 + 32, 8 + 16);
    for (const k of world.streaming.generated) assert.ok(world.meshes.has(k), keyText(k));
    assertMeshesCurrent(world);
    assert.ok([...world.store.world.values()].some((data) => data.includes(LEAVES)));
  });

  test('a later column writes its terrain over leaves that reached into it; leaves above stay', () => {
    const world = newWorld({ renderDistance: 0, random: () => 0 });
    world.ensureAround(8, 8);
    const before = world.store.world.get(packKey(1, 0, 0)).slice();
    world.generator.random = NO_TREES;
    world.ensureAround(24, 8);
    const after = world.store.world.get(packKey(1, 0, 0));
    let kept = 0;
    before.forEach((id, i) => {
      if (id !== LEAVES) return;
      const [x, y, z] = [16 + (i % 16), i >> 8, (i >> 4) % 16];
      const h = columnHeight(world.generator, x, z);
      assert.equal(after[i] === LEAVES, y > h, `leaves at ${x},${y},${z} over height ${h}`);
      if (y > h) kept++;
    });
    assert.ok(kept > 0);
  });
});

// Random numbers from a fixed sequence, so two worlds grow the same trees.
function sequence(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// Byte-wise, as deepEqual takes seconds over arrays this long; a difference
// is reported at its first index.
function assertSameFloats(actual, expected, message) {
  assert.equal(actual.length, expected.length, message);
  const bytes = (a) => Buffer.from(a.buffer, a.byteOffset, a.byteLength);
  if (bytes(actual).equals(bytes(expected))) return;
  const i = actual.findIndex((value, j) => !Object.is(value, expected[j]));
  assert.equal(actual[i], expected[i], `${message} at float ${i}`);
}

describe('the world against a plain step-by-step build of its rules', () => {
  test('same meshes with the same vertex data, and the same rebuild queue, after a spawn and border crossings', () => {
    for (const seed of [0, 12345]) {
      const world = newWorld({ seed, renderDistance: 1, random: sequence(seed + 1) });
      const plain = makeWorld(seed, sequence(seed + 1));
      for (const [x, z] of [[8, 8], [8 + 16, 8], [8 + 32, 8 - 16]]) {
        const where = `seed ${seed} at ${x},${z}`;
        world.ensureAround(x, z);
        plain.ensureAround(x, z, 1);
        assert.deepEqual([...world.toBuild].map(keyText), [...plain.toBuild], where);
        assert.deepEqual([...world.meshes.keys()].map(keyText).sort(), [...plain.meshes.keys()].sort(), where);
        for (const [k, mesh] of world.meshes) {
          const expected = plain.meshes.get(keyText(k));
          ['position', 'normal', 'color'].forEach((name, i) => {
            const attribute = mesh.geometry.getAttribute(name);
            assert.ok(attribute.array instanceof Float32Array && attribute.itemSize === 3);
            assertSameFloats(attribute.array, expected[i], `${where}: ${keyText(k)} ${name}`);
          });
          assert.ok(mesh.position.equals({ x: 0, y: 0, z: 0 }) && mesh.matrix.equals(mesh.matrix.clone().identity()));
        }
        assert.deepEqual(new Set(world.scene.children), new Set(world.meshes.values()));
      }
      assert.ok([...world.store.world.values()].some((data) => data.includes(LEAVES)));
    }
  });
});

describe('spawn', () => {
  test('puts the feet 3 above the top of the spawn column', () => {
    const cases = [[0, NO_TREES, 29], [12345, NO_TREES, 19], [0, () => 0, null]];
    for (const [seed, random, feetY] of cases) {
      const world = newWorld({ seed, random, renderDistance: 1 });
      const feet = world.spawn();
      const top = world.heightAt(8, 8);
      assert.deepEqual(feet, { x: 8, y: feetY ?? top + 3, z: 8 });
      assert.notEqual(world.idAt(8, top, 8), 0);
      if (feetY === null) assert.equal(world.idAt(8, top, 8), LEAVES);
    }
  });

  test('publishes setBlock page-wide', () => {
    const world = newWorld({ renderDistance: 0 });
    const page = {};
    publishSetBlock(world, page);
    page.setBlock(1, 2, 3, STONE, true);
    assert.equal(world.idAt(1, 2, 3), STONE);
  });
});

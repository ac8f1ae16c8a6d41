import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Scene } from 'three';
import { packKey } from './chunks.js';
import { COLD, createColdChunks } from './cold-chunks.js';
import { createWorld } from './world.js';

const STONE = 3;

// A row of chunks 0..11 along x, arrays of one stone each, and a stone in
// the layer above chunk 10, drawn, with the eye at x = 8 and a reach of 40
// blocks: chunks 8 to 11 lie beyond the reach and the release bound, and
// their meshes go.
function row() {
  const clock = { now: 0 };
  const eye = { x: 8, z: 8, reach: 40, shadow: null };
  const world = createWorld({
    scene: new Scene(),
    renderDistance: 0,
    sight: () => ({ ...eye }),
    now: () => clock.now,
    cold: { ...COLD, perFrame: 2 },
  });
  for (let cx = 0; cx < 12; cx++) {
    world.store.chunkAt(cx, 0, 0);
    world.setBlock(cx * 16 + 4, 4, 4, STONE, true);
  }
  world.setBlock(10 * 16 + 4, 40, 4, STONE, true);
  const frame = (at) => {
    clock.now = at;
    world.chunkMeshes.releaseFar();
    world.remeshTick(Infinity);
  };
  frame.clock = (at) => {
    clock.now = at;
  };
  const packed = () => [...Array(12).keys()].filter((cx) => world.store.held.get(packKey(cx, 0, 0))?.kind === 'packed');
  return { world, eye, frame, packed };
}

test('chunks whose meshes are released are packed once they have waited, a few a frame; a write thaws one and it waits again', () => {
  const { world, eye, frame, packed } = row();
  frame(0);
  assert.equal(world.meshes.size, 8);
  frame(COLD.after - 1);
  assert.deepEqual(packed(), []);
  frame(COLD.after);
  assert.deepEqual(packed(), [8, 9]);
  frame(COLD.after + 1);
  assert.deepEqual(packed(), [8, 9, 10, 11]);

  assert.equal(world.idAt(9 * 16 + 4, 4, 4), STONE);
  assert.deepEqual(packed(), [8, 9, 10, 11], 'a read leaves it packed');
  world.setBlock(9 * 16 + 4, 4, 4, STONE, true);
  assert.deepEqual(packed(), [8, 10, 11]);
  frame(2 * COLD.after);
  assert.deepEqual(packed(), [8, 10, 11]);
  frame(3 * COLD.after);
  assert.deepEqual(packed(), [8, 9, 10, 11]);

  // Back in sight, chunks are built from their packed cells and stay plain.
  eye.x = 100;
  frame(4 * COLD.after);
  frame(5 * COLD.after);
  assert.deepEqual(packed(), []);
  assert.ok([packKey(11, 0, 0), packKey(10, 0, 0), packKey(10, 1, 0)].every((k) => world.meshes.has(k)));
  eye.x = 8;
  world.cold.enabled = false;
  for (let t = 6; t < 9; t++) frame(t * COLD.after);
  assert.deepEqual(packed(), [], 'packing switched off');
});

test('a cold chunk\'s change time goes once no mesh reads its cells; beside a mesh it stays, so a rebuild still waiting sees the change', () => {
  const { world, frame } = row();
  world.setBlock(127, 4, 4, STONE, true);
  frame(0);
  // A stone beside chunk 7's, across the border, before the queue reaches chunk 7.
  world.setBlock(128, 4, 4, STONE, true);
  frame.clock(COLD.after);
  world.cold.packTick();
  assert.ok(world.store.changedAt.has(packKey(8, 0, 0)), 'beside the mesh of chunk 7');
  assert.ok(!world.store.changedAt.has(packKey(9, 0, 0)), 'no mesh reads chunk 9');
  world.remeshTick(Infinity);
  const faces = world.meshes.get(packKey(7, 0, 0)).geometry.getAttribute('position').count / 6;
  assert.equal(faces, 6 + 5, 'the face toward the new stone is gone');
});

test('a chunk noted again waits from then on, behind the chunks noted before it', () => {
  const clock = { now: 0 };
  const packs = [];
  const store = { hooks: {}, pack: (k) => packs.push(k) > 0 };
  const cold = createColdChunks({ store, isCold: () => true, now: () => clock.now });
  for (const [at, k] of [[0, 'a'], [1, 'b'], [2, 'a']]) {
    clock.now = at;
    cold.note(k);
  }
  clock.now = COLD.after + 1;
  cold.packTick();
  assert.deepEqual(packs, ['b']);
  clock.now = COLD.after + 2;
  cold.packTick();
  assert.deepEqual(packs, ['b', 'a']);
});

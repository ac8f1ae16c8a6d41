import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Scene } from 'three';
import { packKey } from './chunks.js';
import { COLD } from './cold-chunks.js';
import { createWorld } from './world.js';

const STONE = 3;

// A row of chunks 0..11 along x, arrays of one stone each, drawn, with the eye at
// x = 8 and a reach of 40 blocks: chunks 8 to 11 lie beyond the reach and the
// release bound, and their meshes go.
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
  const frame = (at) => {
    clock.now = at;
    world.chunkMeshes.releaseFar();
    world.remeshTick(Infinity);
  };
  const packed = () => [...Array(12).keys()].filter((cx) => world.store.held.get(packKey(cx, 0, 0))?.kind === 'packed');
  return { world, eye, frame, packed };
}

test('chunks whose meshes are released are packed once they have waited, a few a frame; a read thaws one and it waits again', () => {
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
  assert.ok(world.meshes.has(packKey(11, 0, 0)));
  eye.x = 8;
  world.cold.enabled = false;
  for (let t = 6; t < 9; t++) frame(t * COLD.after);
  assert.deepEqual(packed(), [], 'packing switched off');
});

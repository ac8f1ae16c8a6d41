// Mesh jobs and where the eye is: jobs for chunks that turned late while out
// of view, and jobs still waiting for a worker when their chunk leaves sight.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Scene } from 'three';
import { createChunkStore, packKey } from '../world/chunks.js';
import { createFakeJobs } from '../../test-support/fake-jobs.mjs';
import { createChunkMeshes } from './chunk-meshes.js';
import { LATE_AFTER_MS } from './late-jobs.js';

const STONE = 3;

// A stone in each chunk (cx, 0, 0) of `columns` (beyond the 5 x 5 built
// in place under the player), the square of radius 6 around chunk 0, the
// eye at x = 8 seeing `reach` blocks (a mesh is kept 64 further), workers
// that answer when told and a clock the test moves.
function withEye(columns, perWorker, reach) {
  const store = createChunkStore();
  const jobs = createFakeJobs({ perWorker });
  const clock = { t: 0 };
  const eye = { x: 8, z: 8, reach, shadow: null };
  const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, now: () => clock.t, sight: () => ({ ...eye }) });
  chunkMeshes.square = { cx: 0, cz: 0, r: 6 };
  const look = (x) => {
    eye.x = x;
    chunkMeshes.releaseFar();
  };
  look(8);
  for (const cx of columns) store.writeBlock(cx * 16 + 4, 4, 4, STONE, true);
  return { store, jobs, clock, chunkMeshes, look };
}

describe('mesh jobs and the eye', () => {
  test('a chunk of the square whose job turned late out of view is built here once the eye turns to it, not when its worker answers', () => {
    const { jobs, clock, chunkMeshes, look } = withEye([4], 4, 40);
    const k = packKey(4, 0, 0);
    chunkMeshes.remeshTick(10);
    assert.equal(jobs.held(), 1);
    clock.t = LATE_AFTER_MS;
    chunkMeshes.remeshTick(10);
    assert.ok(!chunkMeshes.meshes.has(k), 'late, but out of view');
    look(40);
    chunkMeshes.remeshTick(10);
    assert.ok(chunkMeshes.meshes.has(k), 'late and in view');
  });

  test('a chunk still waiting for a worker when it leaves sight is let go, and built when it is seen again', () => {
    const { jobs, chunkMeshes, look } = withEye([3, 4], 1, 80);
    chunkMeshes.remeshTick(10);
    assert.equal(jobs.order.length, 1);
    const [sent] = jobs.order;
    const waited = sent === '3,0,0' ? 4 : 3;
    look(4000);
    for (let frame = 0; frame < 3; frame++) {
      jobs.deliver();
      chunkMeshes.remeshTick(10);
    }
    assert.deepEqual(jobs.order, [sent], 'the chunk that waited is not sent');
    look(8);
    for (let frame = 0; frame < 3; frame++) {
      chunkMeshes.remeshTick(10);
      jobs.deliver();
    }
    assert.ok(chunkMeshes.meshes.has(packKey(waited, 0, 0)));
    assert.ok(chunkMeshes.settled());
  });
});

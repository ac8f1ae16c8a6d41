import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Mesh, Scene } from 'three';
import { createChunkGroup } from './chunk-group.js';

// The group's children against the meshes that should be there: each once,
// each with the group as parent, the removed ones with none.
function assertHolds(scene, { group }, kept, removed, name) {
  assert.deepEqual(scene.children, [group], name);
  assert.equal(group.children.length, kept.size, name);
  assert.deepEqual(new Set(group.children), kept, name);
  assert.ok([...kept].every((mesh) => mesh.parent === group), name);
  assert.ok([...removed].every((mesh) => mesh.parent === null), name);
}

describe('createChunkGroup', { timeout: 60_000 }, () => {
  test('after adds and removes the children are exactly the meshes kept', () => {
    // [case, meshes added, indices removed in turn (-1: a mesh never added)]
    const cases = [
      ['the last', 5, [4]],
      ['the first', 5, [0]],
      ['one in the middle, then the one moved into its place', 5, [2, 4]],
      ['all from the front', 4, [0, 1, 2, 3]],
      ['all from the back', 4, [3, 2, 1, 0]],
      ['one twice', 3, [1, 1]],
      ['one never added', 3, [-1]],
    ];
    for (const [name, count, removals] of cases) {
      const scene = new Scene();
      const chunks = createChunkGroup(scene);
      const meshes = Array.from({ length: count }, () => new Mesh());
      meshes.forEach(chunks.add);
      const kept = new Set(meshes);
      const removed = new Set();
      for (const i of removals) {
        const mesh = i < 0 ? new Mesh() : meshes[i];
        chunks.remove(mesh);
        kept.delete(mesh);
        removed.add(mesh);
      }
      assertHolds(scene, chunks, kept, removed, name);
    }
  });

  test('a long mix of adds and removes in any order keeps them right', () => {
    const scene = new Scene();
    const chunks = createChunkGroup(scene);
    const kept = new Set();
    const removed = new Set();
    let seed = 7;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    for (let step = 0; step < 5000; step++) {
      if (kept.size === 0 || random() < 0.55) {
        const mesh = new Mesh();
        chunks.add(mesh);
        kept.add(mesh);
      } else {
        const mesh = [...kept][Math.floor(random() * kept.size)];
        chunks.remove(mesh);
        kept.delete(mesh);
        removed.add(mesh);
      }
    }
    assertHolds(scene, chunks, kept, removed, 'mixed');
  });
});

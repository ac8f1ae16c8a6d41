import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createChunkStore } from './chunks.js';
import { createFalling } from './falling.js';

const [STONE, GLASS, SAND, LEAVES, WATER, STICK] = [3, 5, 6, 8, 9, 13];
const DT = 0.05;

// A store with falling wired in: stub meshes, a player far away unless moved,
// random draws from a fixed list.
function fallingWorld({ draws = [0.5], player = { pos: { x: 100, y: 100, z: 100 } } } = {}) {
  const store = createChunkStore();
  const scene = new Set();
  const caught = [];
  let d = 0;
  const falling = createFalling({
    store,
    player,
    addInv: (id, q) => caught.push([id, q]),
    random: () => draws[d++ % draws.length],
    meshes: {
      add(id, x, y, z) {
        const mesh = { id, position: { x, y, z }, rotation: { x: 0, y: 0, z: 0 } };
        scene.add(mesh);
        return mesh;
      },
      remove: (mesh) => scene.delete(mesh),
    },
  });
  store.hooks.tryFall = falling.tryFall;
  const column = (x, z, ids, y0) => ids.forEach((id, i) => store.setBlock(x, y0 + i, z, id, true));
  const settle = (limit = 400) => {
    for (let i = 0; i < limit && falling.loose.length; i++) falling.phys(DT);
  };
  return { store, falling, scene, caught, column, settle, player };
}

describe('sand losing its support', () => {
  test('a column of three falls as three loose blocks, top first in the list, and settles as a column', () => {
    const w = fallingWorld();
    w.column(0, 0, [STONE, STONE, SAND, SAND, SAND], 0);
    w.store.setBlock(0, 1, 0, 0); // the block under the sand
    assert.deepEqual([2, 3, 4].map((y) => w.store.idAt(0, y, 0)), [0, 0, 0]);
    assert.deepEqual(w.falling.loose.map((b) => b.mesh.position.y), [4.5, 3.5, 2.5]);
    assert.equal(w.falling.falling.size, 3);
    w.settle();
    assert.deepEqual([1, 2, 3, 4].map((y) => w.store.idAt(0, y, 0)), [SAND, SAND, SAND, 0]);
    assert.equal(w.scene.size, 0, 'every mesh left the scene');
    assert.equal(w.falling.falling.size, 0);
  });

  test('the random draws go to drift, then spin, in order', () => {
    const w = fallingWorld({ draws: [0, 0.25, 0.5, 0.75, 0.999] });
    w.column(0, 0, [STONE, SAND], 0);
    w.store.setBlock(0, 0, 0, 0);
    const [b] = w.falling.loose;
    assert.deepEqual([b.vel, b.rot, b.ttl], [{ x: -0.4, y: -0.1, z: -0.2 }, { x: 0, y: 0.5, z: 0.998 }, 10]);
  });

  for (const [name, below] of [['water', WATER], ['glass', GLASS], ['leaves', LEAVES], ['a placed item', STICK]]) {
    test(`sand over ${name} stays`, () => {
      const w = fallingWorld();
      w.column(0, 0, [below, SAND, STONE], 0);
      w.store.setBlock(0, 2, 0, 0);
      assert.equal(w.store.idAt(0, 1, 0), SAND);
      assert.equal(w.falling.loose.length, 0);
    });
  }

  test('sand placed over air stays until a neighbour becomes air', () => {
    const w = fallingWorld();
    w.store.setBlock(0, 5, 0, SAND);
    assert.equal(w.falling.loose.length, 0);
    w.store.setBlock(1, 5, 0, STONE);
    w.store.setBlock(1, 5, 0, 0);
    assert.equal(w.falling.loose.length, 1);
  });

  test('while its loose block flies, sand put back into the cell does not fall from it', () => {
    const w = fallingWorld();
    w.column(0, 0, [STONE, STONE, SAND], 10);
    w.store.setBlock(0, 11, 0, 0);
    w.store.setBlock(0, 12, 0, SAND, true);
    w.store.setBlock(1, 12, 0, STONE);
    w.store.setBlock(1, 12, 0, 0);
    assert.equal(w.falling.loose.length, 1);
    w.settle();
    assert.equal(w.store.idAt(0, 11, 0), SAND, 'the loose block landed under it');
    w.store.setBlock(0, 11, 0, 0);
    assert.deepEqual(w.falling.loose.map((b) => b.mesh.position.y), [12.5], 'once it ended, the cell falls like any other');
  });
});

describe('a loose block in flight', () => {
  test('is caught into the backpack within 1.5 of the feet', () => {
    const player = { pos: { x: 0.5, y: 0.5, z: 0.5 } };
    const w = fallingWorld({ player });
    w.column(0, 0, [STONE, STONE, SAND], 0);
    w.store.setBlock(0, 1, 0, 0);
    w.settle();
    assert.deepEqual(w.caught, [[SAND, 1]]);
    assert.equal(w.store.idAt(0, 1, 0), 0, 'nothing landed');
  });

  test('lands on the sea surface, or is lost when the cell above what it hit is taken', () => {
    const w = fallingWorld();
    w.column(0, 0, [WATER, WATER, 0, 0, STONE, SAND], 0);
    w.store.setBlock(0, 4, 0, 0);
    w.settle();
    assert.equal(w.store.idAt(0, 2, 0), SAND);

    const lost = fallingWorld();
    lost.column(0, 0, [STONE, 0, 0, 0, STONE, SAND], 0);
    lost.store.setBlock(0, 4, 0, 0);
    // Edits from elsewhere fill the cell under it and its landing cell at once.
    lost.store.setBlock(0, 4, 0, STONE, true);
    lost.store.setBlock(0, 5, 0, GLASS, true);
    lost.settle();
    assert.deepEqual([4, 5, 6].map((y) => lost.store.idAt(0, y, 0)), [STONE, GLASS, 0]);
    assert.equal(lost.scene.size, 0);
  });

  test('below the world it falls until its 10 s run out, then is set where it ends', () => {
    const w = fallingWorld();
    w.column(0, 0, [STONE, SAND], 0);
    w.store.setBlock(0, 0, 0, 0);
    w.settle();
    assert.equal(w.falling.loose.length, 0);
    const below = [...w.store.world.keys()].length;
    assert.ok(below >= 2, 'a chunk below the world holds it');
  });
});

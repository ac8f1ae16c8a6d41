import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { LITE_FALLING, LITE_REGISTRY } from '../lite-settings.js';
import { REGISTRY } from './blocks.js';
import { createChunkStore, keyText } from './chunks.js';
import { createFalling, FALLING_RULES } from './falling.js';

const [STONE, PLANKS, GLASS, SAND, LEAVES, WATER, STICK] = [3, 4, 5, 6, 8, 9, 13];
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
  test('is caught into the backpack within 1.5 of the feet, else it lands', () => {
    // [case, feet, caught]: sand at y = 10 falls past the feet onto stone at y = 0.
    const cases = [
      ['feet in the landing cell', { x: 0.5, y: 1, z: 0.5 }, true],
      ['1.4 beside its path', { x: 1.9, y: 5, z: 0.5 }, true],
      ['1.6 beside its path', { x: 0.5, y: 5, z: 2.1 }, false],
    ];
    for (const [name, pos, caught] of cases) {
      const w = fallingWorld({ player: { pos } });
      w.column(0, 0, [STONE], 0);
      w.column(0, 0, [STONE, SAND], 9);
      w.store.setBlock(0, 9, 0, 0);
      w.settle();
      assert.deepEqual(w.caught, caught ? [[SAND, 1]] : [], name);
      assert.equal(w.store.idAt(0, 1, 0), caught ? 0 : SAND, name);
    }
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
    const below = w.store.world.size + w.store.held.size;
    assert.ok(below >= 2, 'a chunk below the world holds it');
  });
});

describe('a cascade of falls', () => {
  // The writes, loose blocks (id, centre, sideways speeds, first turning rate)
  // and queued chunks of one removal, with draws that differ at every call.
  function cascade({ registry, rules, cells, remove }) {
    const store = createChunkStore({ registry });
    for (const [x, y, z, id] of cells) store.setBlock(x, y, z, id, true);
    store.toBuild.clear();
    let d = 0;
    const falling = createFalling({
      store, registry, rules, player: { pos: { x: 1e3, y: 1e3, z: 1e3 } }, addInv() {},
      random: () => ((d++ * 37) % 101) / 101,
      meshes: { add: (id, x, y, z) => ({ position: { x, y, z }, rotation: { x: 0, y: 0, z: 0 } }), remove() {} },
    });
    store.hooks.tryFall = falling.tryFall;
    const writes = [];
    const { setBlock } = store;
    store.setBlock = (x, y, z, id, fromNet) => {
      writes.push([x, y, z, id]);
      setBlock(x, y, z, id, fromNet);
    };
    store.setBlock(...remove, 0, true);
    const loose = falling.loose.map(({ id, mesh: { position: p }, vel, rot }) => [id, p.x, p.y, p.z, vel.x, vel.z, rot?.x ?? null]);
    return { writes, loose, queued: [...store.toBuild].map(keyText) };
  }

  // Taken from the nested calls that ran the cascade before the work list:
  // each fall empties its cell, tries its neighbours +x, -x, +y, -y, +z, -z
  // depth first, and draws for its loose block only once they are done.
  const CASES = [
    {
      name: 'sand with the guard: a column and a neighbour column',
      registry: REGISTRY,
      rules: FALLING_RULES,
      cells: [[0, 4, 0, STONE], [0, 5, 0, SAND], [0, 6, 0, SAND], [1, 6, 0, SAND], [1, 5, 0, SAND], [0, 7, 0, SAND], [-1, 5, 0, GLASS], [-1, 6, 0, SAND]],
      remove: [0, 4, 0],
      writes: [[0, 4, 0, 0], [0, 5, 0, 0], [1, 5, 0, 0], [1, 6, 0, 0], [0, 6, 0, 0], [0, 7, 0, 0]],
      loose: [
        [SAND, 0.5, 7.5, 0.5, -0.4, -0.10693069306930694, 0.4653465346534653],
        [SAND, 0.5, 6.5, 0.5, 0.2653465346534653, -0.24158415841584158, 0.1287128712871286],
        [SAND, 1.5, 6.5, 0.5, 0.13069306930693073, -0.37623762376237624, -0.20792079207920788],
        [SAND, 1.5, 5.5, 0.5, -0.003960396039603964, 0.2891089108910891, -0.5445544554455446],
        [SAND, 0.5, 5.5, 0.5, -0.1386138613861386, 0.15445544554455443, -0.8811881188118812],
      ],
      queued: ['0,0,0', '-1,0,0', '0,0,-1'],
    },
    {
      name: 'every solid block, no guard: a cross of planks on a pillar, over a chunk border',
      registry: LITE_REGISTRY,
      rules: LITE_FALLING.rules,
      cells: [
        [0, 4, 0, GLASS], [0, 5, 0, STONE], [0, 6, 0, PLANKS], [0, 7, 0, PLANKS], [1, 7, 0, PLANKS],
        [2, 7, 0, PLANKS], [1, 8, 0, STONE], [0, 7, 1, PLANKS], [-1, 7, 0, PLANKS], [15, 7, 15, PLANKS],
      ],
      remove: [0, 5, 0],
      writes: [[0, 5, 0, 0], [0, 6, 0, 0], [0, 7, 0, 0], [1, 7, 0, 0], [2, 7, 0, 0], [1, 8, 0, 0], [-1, 7, 0, 0], [0, 7, 1, 0]],
      loose: [
        [PLANKS, 2.5, 7.5, 0.5, -0.4, -0.10693069306930694, null],
        [STONE, 1.5, 8.5, 0.5, 0.18613861386138614, -0.32079207920792085, null],
        [PLANKS, 1.5, 7.5, 0.5, -0.027722772277227706, 0.2653465346534653, null],
        [PLANKS, -0.5, 7.5, 0.5, -0.24158415841584158, 0.05148514851485145, null],
        [PLANKS, 0.5, 7.5, 1.5, 0.34455445544554464, -0.1623762376237624, null],
        [PLANKS, 0.5, 7.5, 0.5, 0.13069306930693073, -0.37623762376237624, null],
        [PLANKS, 0.5, 6.5, 0.5, -0.08316831683168316, 0.20990099009900992, null],
      ],
      queued: ['0,0,0', '-1,0,0', '0,0,-1', '-1,0,-1'],
    },
  ];

  for (const c of CASES) {
    test(`makes the writes, loose blocks and queue of the nested calls: ${c.name}`, () => {
      const { writes, loose, queued } = cascade(c);
      assert.deepEqual(writes, c.writes);
      assert.deepEqual(loose, c.loose);
      assert.deepEqual(queued, c.queued);
    });
  }

  test('sand at y = 0 falls out of the world; where every solid falls, the floor holds the lowest layer', () => {
    // [case, registry, rules, id, writes when the stone at (1, 0, 0) goes]
    const cases = [
      ['sand', REGISTRY, FALLING_RULES, SAND, [[1, 0, 0, 0], [2, 0, 0, 0], [2, 1, 0, 0], [0, 0, 0, 0]]],
      ['planks, every solid falling', LITE_REGISTRY, LITE_FALLING.rules, PLANKS, [[1, 0, 0, 0]]],
    ];
    for (const [name, registry, rules, id, writes] of cases) {
      const w = cascade({ registry, rules, cells: [[0, 0, 0, id], [1, 0, 0, STONE], [2, 0, 0, id], [2, 1, 0, id]], remove: [1, 0, 0] });
      assert.deepEqual(w.writes, writes, name);
      // A block over a hole in the lowest layer falls through it either way.
      const hole = cascade({ registry, rules, cells: [[0, 0, 0, STONE], [0, 1, 0, id]], remove: [0, 0, 0] });
      assert.deepEqual(hole.loose.map(([, , y]) => y), [1.5], name);
    }
  });
});

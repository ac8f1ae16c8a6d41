import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Scene } from 'three';
import { makeWorld } from '../../bench/world-literal.mjs';
import { createFakeJobs } from '../../test-support/fake-jobs.mjs';
import { storeChunks } from '../../test-support/store-chunks.mjs';
import { createChunkMeshes } from '../render/chunk-meshes.js';
import { keyText, packKey } from './chunks.js';
import { createFalling } from './falling.js';
import { PEER_BOUND } from './peer-bound.js';
import { columnHeight } from './terrain.js';
import { createWorld, publishSetBlock } from './world.js';

const [GRASS, DIRT, STONE, GLASS, SAND, LEAVES] = [1, 2, 3, 5, 6, 8];
const NO_TREES = () => 1;

function newWorld(options) {
  const scene = new Scene();
  return { scene, ...createWorld({ scene, trees: NO_TREES, ...options }) };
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
  assert.deepEqual(new Set(world.chunkMeshes.group.children), new Set(world.meshes.values()));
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
    const world = newWorld({ renderDistance: 2, trees: () => 0.02 });
    world.ensureAround(8, 8);
    for (const k of world.streaming.generated) assert.ok(world.meshes.has(k), keyText(k));
    assertMeshesCurrent(world);
    world.ensureAround(8 + 16, 8);
    world.ensureAround(8 + 32, 8 + 16);
    for (const k of world.streaming.generated) assert.ok(world.meshes.has(k), keyText(k));
    assertMeshesCurrent(world);
    assert.ok(storeChunks(world.store).some(([, cells]) => cells.includes(LEAVES)));
  });

  test('a later column writes its terrain over leaves that reached into it; leaves above stay', () => {
    const world = newWorld({ renderDistance: 0, trees: () => 0 });
    world.ensureAround(8, 8);
    const before = world.store.cells(packKey(1, 0, 0), new Uint8Array(8192)).slice();
    world.generator.treeDraw = NO_TREES;
    world.ensureAround(24, 8);
    const after = world.store.cells(packKey(1, 0, 0), new Uint8Array(8192));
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
      const world = newWorld({ seed, renderDistance: 1, random: sequence(seed + 1), trees: null });
      const plain = makeWorld(seed, sequence(seed + 1));
      for (const [x, z] of [[8, 8], [8 + 16, 8], [8 + 32, 8 - 16]]) {
        const where = `seed ${seed} at ${x},${z}`;
        world.ensureAround(x, z);
        plain.ensureAround(x, z, 1);
        assert.deepEqual([...world.toBuild].map(keyText).sort(), [...plain.toBuild].sort(), where);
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
        assert.deepEqual(new Set(world.chunkMeshes.group.children), new Set(world.meshes.values()));
      }
      assert.ok(storeChunks(world.store).some(([, cells]) => cells.includes(LEAVES)));
    }
  });
});

describe('spawn', () => {
  test('puts the feet 3 above the top of the spawn column', () => {
    const cases = [[0, NO_TREES, 29], [12345, NO_TREES, 19], [0, () => 0, null]];
    for (const [seed, trees, feetY] of cases) {
      const world = newWorld({ seed, trees, renderDistance: 1 });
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

describe('far edits kept sparse', () => {
  // Writes that reach chunks no column of which is generated: single cells,
  // the layers below and above the world, a border, air over air, a cell
  // written twice, and one chunk that fills past the sparse limit.
  function farEdits(world) {
    const edits = [
      [40, 20, 8, STONE], [40, 20, 8, LEAVES], [47, 0, 8, STONE], [48, 5, 8, STONE], [41, -1, 9, STONE],
      [41, 32, 9, STONE], [-30, 31, -30, 0], [-30, 30, -30, STONE], [100, 10, 100, STONE],
    ];
    for (const [x, y, z, id] of edits) world.setBlock(x, y, z, id, true);
    for (let i = 0; i < 1100; i++) world.setBlock(-40 + (i % 16), 2 + (i >> 8), 40 + ((i >> 4) % 16), STONE, true);
  }

  const settle = (world) => {
    while (world.toBuild.size) world.remeshTick(48);
  };

  test('read, generated and rebuilt as a store of arrays would: the same cells, queue and meshes', () => {
    const [sparse, arrays] = [{}, { sparse: { most: 0 } }].map((options) =>
      newWorld({ seed: 7, renderDistance: 1, random: sequence(3), trees: null, ...options }));
    for (const world of [sparse, arrays]) {
      world.ensureAround(8, 8);
      settle(world);
      farEdits(world);
    }
    const before = sparse.world.size;
    assert.deepEqual(storeChunks(sparse.store), storeChunks(arrays.store));
    assert.deepEqual([...sparse.toBuild], [...arrays.toBuild]);
    for (const [x, y, z] of [[40, 20, 8], [47, 0, 8], [48, 5, 8], [41, 9, 9], [-30, 30, -30], [-35, 3, 45], [0, 0, 100]]) {
      assert.equal(sparse.idAt(x, y, z), arrays.idAt(x, y, z), `${x},${y},${z}`);
    }
    assert.equal(sparse.world.size - before, 0, 'no array for a chunk that only a few writes reached');
    assert.ok(sparse.store.held.size >= 6);
    settle(sparse);
    settle(arrays);
    assertMeshesCurrent(sparse);
    // Then their columns are generated: terrain writes over what it reaches.
    for (const world of [sparse, arrays]) {
      world.ensureAround(44, 8);
      world.ensureAround(-36, 44);
      settle(world);
    }
    assert.deepEqual(storeChunks(sparse.store), storeChunks(arrays.store));
    assert.deepEqual([...sparse.meshes.keys()].sort(), [...arrays.meshes.keys()].sort());
    for (const [k, mesh] of sparse.meshes) {
      assertSameFloats(mesh.geometry.getAttribute('position').array, arrays.meshes.get(k).geometry.getAttribute('position').array, keyText(k));
    }
    assert.ok(!sparse.store.held.has(packKey(2, 0, 0)), 'a generated column holds its cells in an array');
  });

});

describe('what received edits may make the store hold', () => {
  // A long flight, diagonal, at radius 2, with trees on many columns: crowns
  // above y = 31 and leaves in columns never generated, kept sparse.
  function fly(world, chunks) {
    for (let c = 0; c <= chunks; c++) world.ensureAround(8 + 16 * c, 8 + 16 * c);
  }

  test('the world\'s own writes and the player\'s are never counted nor refused, and read back as a store of plain arrays', () => {
    const [held, arrays] = [
      { peers: { chunkBytes: 1, cellBytes: 1, mostBytes: 0 } },
      { sparse: { most: 0 }, packed: { most: 0 } },
    ].map((options) => newWorld({ seed: 3, renderDistance: 2, random: sequence(11), trees: null, ...options }));
    for (const world of [held, arrays]) {
      fly(world, 40);
      // The player's own edits and loose blocks landing far away.
      world.setBlock(5000, 20, 5000, STONE);
      world.setBlock(-5000, 40, 5000, SAND, true);
    }
    assert.ok(held.store.sparseCells > 2000, `sparse cells: ${held.store.sparseCells}`);
    assert.deepEqual([held.store.refused, held.store.peerCells, held.store.peerChunks], [0, 0, 0]);
    assert.deepEqual(storeChunks(held.store), storeChunks(arrays.store));
    const above = (world) => storeChunks(world.store).filter(([k]) => k.split(',')[1] === '1').flatMap(([, cells]) => cells.filter(Boolean)).length;
    assert.ok(above(held) > 500, `crowns above y = 31: ${above(held)}`);
    for (let x = -20; x < 700; x += 3) {
      for (const z of [x - 40, x, x + 40]) for (const y of [0, 17, 26, 31]) assert.equal(held.idAt(x, y, z), arrays.idAt(x, y, z), `${x},${y},${z}`);
    }
  });

  // A far chunk costs 100 bytes, a cell 10, and received edits may add 230:
  // two chunks and one more cell.
  const peers = { chunkBytes: 100, cellBytes: 10, mostBytes: 230 };
  const eye = { x: 8, z: 8, reach: 40, shadow: null };
  const tables = (world) => {
    const { store, chunkMeshes, cold } = world;
    const { release } = chunkMeshes;
    return {
      cells: storeChunks(store),
      sizes: [store.world, store.held, store.toBuild, store.changedAt, release.released, release.byColumn, release.returning, cold.waiting].map((t) => t.size),
      counts: [store.sparseCells, store.peerCells, store.peerChunks],
      clock: store.clock,
    };
  };

  test('past the peers\' bound a received edit into a new chunk or cell is not kept and leaves every table as it was', () => {
    const world = newWorld({ seed: 7, renderDistance: 1, peers, sight: () => ({ ...eye }) });
    world.spawn();
    while (world.toBuild.size) world.remeshTick(48);
    world.chunkMeshes.releaseFar();
    world.receiveBlock(1000, 5, 0, STONE);
    world.receiveBlock(1001, 5, 0, STONE);
    world.receiveBlock(2000, 5, 0, STONE);
    assert.equal(world.store.peerBytes(), 230);
    // [case, edit, refused]
    const cases = [
      ['a new far chunk', [3000, 5, 0, STONE], true],
      ['a new chunk in sight', [8, 40, 8, STONE], true],
      ['a new cell of a sparse chunk', [1002, 5, 0, STONE], true],
      ['a new chunk below the world', [8, -3, 8, STONE], true],
      ['a cell already kept', [1000, 5, 0, LEAVES], false],
      ['a cell of a generated chunk', [9, 20, 9, STONE], false],
    ];
    for (const [name, [x, y, z, id], refused] of cases) {
      const before = tables(world);
      const count = world.store.refused;
      world.receiveBlock(x, y, z, id);
      assert.equal(world.store.refused - count, refused ? 1 : 0, name);
      if (refused) assert.deepEqual(tables(world), before, name);
      else assert.equal(world.idAt(x, y, z), id, name);
    }
    // The world's own writes and the player's go on.
    world.setBlock(3000, 5, 0, STONE);
    world.setBlock(4000, 6, 0, SAND, true);
    assert.equal(world.idAt(3000, 5, 0) + world.idAt(4000, 6, 0), STONE + SAND);
    assert.equal(world.store.peerBytes(), 230);
  });

  test('a chunk turns plain past its 1,024th cell, counted as plain until packed again, and a generated column\'s chunk, and their cells leave the count; the records of kept cells leave it once the columns around theirs are generated', () => {
    const world = newWorld({ seed: 7, renderDistance: 0, sight: () => ({ ...eye }) });
    world.spawn();
    const cell = (i) => [992 + (i % 16), (i >> 4) % 32, (i >> 9) % 16];
    for (let i = 0; i < 1024; i++) world.receiveBlock(...cell(i), STONE);
    world.receiveBlock(-200, 5, 0, STONE);
    world.setBlock(-201, 5, 0, STONE, true);
    assert.deepEqual([world.store.peerCells, world.store.peerChunks, world.store.sparseCells], [1025, 2, 1026]);
    world.receiveBlock(...cell(1024), STONE);
    assert.ok(world.world.has(packKey(62, 0, 0)), 'plain');
    assert.deepEqual([world.store.peerCells, world.store.peerChunks, world.store.sparseCells], [1, 1, 2]);
    world.ensureAround(-200, 0);
    const { recordBytes, recordCellBytes, plainBytes } = PEER_BOUND;
    const records = (columns, cells) => columns * recordBytes + cells * recordCellBytes;
    assert.deepEqual([world.store.peerCells, world.store.peerChunks, world.store.sparseCells], [0, 0, 0]);
    assert.equal(world.store.peerBytes(), records(2, 1026) + plainBytes);
    world.streaming.renderDistance = 1;
    world.ensureAround(-200, 0);
    assert.equal(world.store.peerBytes(), records(1, 1025) + plainBytes);
    assert.ok(world.store.pack(packKey(62, 0, 0)));
    assert.equal(world.store.peerBytes(), records(1, 1025));
    for (const i of [0, 500, 1024]) assert.equal(world.idAt(...cell(i)), STONE);
  });
});

describe('chunks out of sight kept packed', () => {
  // Loose blocks fall straight down, far from the player.
  function withFalling(world) {
    const mesh = (x, y, z) => ({ position: { x, y, z }, rotation: { x: 0, y: 0, z: 0 } });
    const meshes = { add: (id, x, y, z) => mesh(x, y, z), remove() {} };
    const player = { pos: { x: 1e4, y: 1e4, z: 1e4 } };
    const falling = createFalling({ store: world.store, meshes, player, addInv() {}, random: () => 0.5 });
    world.hooks.tryFall = falling.tryFall;
    return { ...world, falling };
  }

  const settle = (world) => {
    while (world.toBuild.size) world.remeshTick(48);
  };
  const isPlain = (world, cx, cz) => world.world.has(packKey(cx, 0, cz));

  test('read, written, rebuilt and generated beside as a store that never packs: the same cells, queue and meshes', () => {
    const [packing, plain] = [{}, { packed: { most: 0 } }].map((options) =>
      withFalling(newWorld({ seed: 0, renderDistance: 2, random: sequence(5), trees: null, ...options })));
    // The ring of chunks two columns out from the spawn chunk.
    const ring = [];
    for (let x = -2; x <= 2; x++) for (let z = -2; z <= 2; z++) if (Math.max(Math.abs(x), Math.abs(z)) === 2) ring.push([x, z]);
    for (const world of [packing, plain]) {
      world.ensureAround(8, 8);
      settle(world);
      world.setBlock(-24, 28, 40, SAND, true);
      world.setBlock(-24, 27, 40, STONE, true);
    }
    const pack = (world) => ring.filter(([x, z]) => world.store.pack(packKey(x, 0, z))).length;
    assert.equal(pack(plain), 0);
    assert.equal(pack(packing), ring.length);

    // [path, what it does, the packed chunk it reaches, whether it stays
    // packed]
    const paths = [
      ['a read through idAt', (w) => w.idAt(-30, 5, -30), [-2, -2], true],
      ['a received edit, and the reads of the falls it starts', (w) => {
        w.receiveBlock(-20, 20, -28, 0);
        return [w.idAt(-20, 20, -28), w.falling.loose.length];
      }, [-2, -2], true],
      ['a local edit', (w) => w.setBlock(-10, 25, -28, STONE), [-1, -2]],
      ['a write of the world\'s own', (w) => w.setBlock(4, 20, -20, 0, true), [0, -2]],
      ['a loose block landing', (w) => {
        w.setBlock(-24, 27, 40, 0, true);
        w.store.pack(packKey(-2, 0, 2));
        for (let i = 0; i < 400 && w.falling.loose.length; i++) w.falling.phys(0.05);
        return Array.from({ length: 32 }, (_, y) => w.idAt(-24, y, 40)).join('');
      }, [-2, 2]],
      ['a rebuild', (w) => w.buildChunk(2, 0, 0), [2, 0]],
      ['the border read of a neighbour\'s build', (w) => w.buildChunk(-1, 0, 1), [-2, 1]],
      ['generation beside it', (w) => w.ensureAround(8 + 16, 8), [2, -2]],
    ];
    for (const [name, path, [cx, cz], staysPacked = false] of paths) {
      assert.ok(!isPlain(packing, cx, cz), `${name}: packed before`);
      assert.deepEqual(path(packing), path(plain), name);
      assert.equal(isPlain(packing, cx, cz), !staysPacked, name);
    }
    assert.ok(!isPlain(packing, 0, 2), 'a chunk nothing reached stays packed');
    assert.deepEqual([...packing.toBuild], [...plain.toBuild]);
    assert.deepEqual(storeChunks(packing.store), storeChunks(plain.store));
    settle(packing);
    settle(plain);
    assert.deepEqual([...packing.meshes.keys()].sort(), [...plain.meshes.keys()].sort());
    for (const [k, mesh] of packing.meshes) {
      assertSameFloats(mesh.geometry.getAttribute('position').array, plain.meshes.get(k).geometry.getAttribute('position').array, keyText(k));
    }
  });
});

describe('cells players wrote before their column was generated', () => {
  // The cell at any height, as a reader of the store sees it.
  function cellAt(world, x, y, z) {
    const [cx, cy, cz] = [Math.floor(x / 16), Math.floor(y / 32), Math.floor(z / 16)];
    const i = ((y - cy * 32) * 16 + z - cz * 16) * 16 + x - cx * 16;
    return world.store.cells(packKey(cx, cy, cz), new Uint8Array(8192))?.[i] ?? 0;
  }
  const write = (world, [x, y, z, id, received]) => (received ? world.receiveBlock(x, y, z, id) : world.setBlock(x, y, z, id));

  test('survive the terrain: in place, by a worker, during the spawn, in the ring ahead, and above y = 31', () => {
    // [case, seed, render distance, with workers, edits (x, y, z, id,
    // received), then: the column's generation, the edits made on the way]
    const cases = [
      ['in place', 0, 0, false, [[40, 20, 8, 0, true], [41, 25, 9, GLASS, false]], (world) => world.ensureAround(40, 8)],
      ['an adopted array, a kept cell above it at y = 32 where the grass of a column of height 32 goes', 0, 2, true,
        [[40, 32, 8, 0, true]], (world, jobs) => {
          world.spawn();
          jobs.deliver();
        }],
      ['during the spawn, the column still with a worker', 12345, 5, true, [[83, 17, 71, 0, true]], (world, jobs, edit) => {
        world.spawn();
        assert.ok(world.streaming.asked.has(packKey(5, 0, 4)));
        edit();
        jobs.deliver();
      }],
      ['in the ring ahead', 0, 1, true, [[40, 20, 8, 0, true], [41, 25, 9, GLASS, false]], (world, jobs, edit) => {
        world.spawn();
        jobs.deliver();
        world.ensureAround(8, 8);
        assert.ok(world.streaming.asked.has(packKey(2, 0, 0)));
        edit();
        jobs.deliver();
      }],
    ];
    for (const [name, seed, renderDistance, withJobs, edits, generate] of cases) {
      const jobs = withJobs ? createFakeJobs({ size: 2, perWorker: 40 }) : null;
      const world = newWorld({ seed, renderDistance, jobs });
      const edit = () => edits.forEach((e) => write(world, e));
      if (generate.length < 3) edit();
      generate(world, jobs, edit);
      assert.ok(world.settled(), name);
      for (const [x, y, z, id] of edits) {
        assert.ok(world.streaming.generated.has(packKey(Math.floor(x / 16), 0, Math.floor(z / 16))), name);
        assert.equal(cellAt(world, x, y, z), id, `${name}: ${x},${y},${z}`);
        assert.notEqual(cellAt(world, x, y - 1, z), 0, `${name}: the land under it`);
      }
    }
  });

  test('survive the trees of a column beside theirs, generated before or after it, own edits and received ones', () => {
    // Seed 0: the columns at x = 14 to 17, z = 7 to 9 are 28 to 29 high, and
    // with every draw at 0 each grows a tree, whose leaves reach y = 34 and
    // two cells across the border at x = 16.
    const edits = [[16, 32, 8, 0, true], [17, 33, 8, GLASS, false], [15, 33, 8, 0, true], [14, 32, 7, GLASS, false]];
    // [case, the column generated first, the column whose trees reach the edits]
    const cases = [
      ['the edited column generated after the trees', [8, 8], [24, 8]],
      ['the edited column generated before the trees', [24, 8], [8, 8]],
    ];
    for (const [name, [ax, az], [bx, bz]] of cases) {
      const world = newWorld({ seed: 0, renderDistance: 0, trees: () => 0 });
      const first = () => world.ensureAround(ax, az);
      if (ax === 8) {
        edits.forEach((e) => write(world, e));
        first();
      } else {
        first();
        edits.forEach((e) => write(world, e));
      }
      world.ensureAround(bx, bz);
      for (const [x, y, z, id] of edits) assert.equal(cellAt(world, x, y, z), id, `${name}: ${x},${y},${z}`);
      assert.deepEqual([cellAt(world, 16, 33, 8), cellAt(world, 15, 32, 8)], [LEAVES, LEAVES], `${name}: the crowns are there`);
    }
  });

  test('a block broken under sand before its column came lets the sand fall once it comes, as where the column was there', () => {
    // Loose blocks fall straight down; the columns that are not generated
    // hold theirs, as the page does.
    function fallingWorld() {
      const world = newWorld({ seed: 0, renderDistance: 0 });
      const meshes = { add: (id, x, y, z) => ({ position: { x, y, z }, rotation: { x: 0, y: 0, z: 0 } }), remove() {} };
      const player = { pos: { x: 1e4, y: 1e4, z: 1e4 } };
      const falling = createFalling({ store: world.store, meshes, player, addInv() {}, random: () => 0.5, grounded: world.store.isGenerated });
      world.hooks.tryFall = falling.tryFall;
      const settle = () => {
        for (let i = 0; i < 400 && falling.loose.length; i++) falling.phys(0.05);
      };
      return { world, settle };
    }
    // [case, the column, its edits]: a shore column of seed 0 (sand at y = 14
    // and 15 over dirt at 13), and sand placed on a block the same player
    // then breaks, over land 26 high.
    const cases = [
      ['generated sand', [100, -50], [[100, 13, -50, 0, true]], [SAND, SAND, 0]],
      ['placed sand', [8, 8], [[8, 30, 8, STONE, true], [8, 31, 8, SAND, true], [8, 30, 8, 0, true]], [SAND, 0, 0]],
    ];
    for (const [name, [x, z], edits, landed] of cases) {
      const [had, came] = [fallingWorld(), fallingWorld()];
      had.world.ensureAround(x, z);
      for (const page of [had, came]) {
        edits.forEach((e) => write(page.world, e));
        page.settle();
      }
      came.world.ensureAround(x, z);
      came.settle();
      const column = ({ world }) => Array.from({ length: 40 }, (_, y) => world.idAt(x, y, z));
      assert.deepEqual(column(came), column(had), name);
      const ground = name === 'placed sand' ? 27 : 13;
      assert.deepEqual(column(came).slice(ground, ground + 3), landed, name);
    }
  });

  test('a cell broken in the corner beside a diagonal column not generated yet stays broken on every page, whatever order the columns come in', () => {
    // Seed 0, every draw at 0: the column (15, -1) of chunk column (0, -1)
    // is 28 high and its crown reaches the cells x = 16, 17, z = 0, 1 of
    // chunk column (1, 0) at y = 31 to 33, across the diagonal.
    const [corner, diagonal] = [[1, 0], [0, -1]];
    const around = [];
    for (let x = -1; x <= 2; x++) for (let z = -2; z <= 1; z++) if (x !== diagonal[0] || z !== diagonal[1]) around.push([x, z]);
    const breaks = [];
    for (const [x, z] of [[16, 0], [17, 0], [16, 1], [17, 1]]) for (let y = 29; y <= 34; y++) breaks.push([x, y, z, 0, (x + y + z) % 2 === 0]);
    // [case, columns generated before the breaks, after them]
    const cases = [
      ['every column there before the breaks', [...around, diagonal], []],
      ['the diagonal column last', around, [diagonal]],
      ['the diagonal column last, the corner\'s own column after the breaks too', around.filter(([x, z]) => x !== corner[0] || z !== corner[1]), [corner, diagonal]],
      ['every column after the breaks, the diagonal last', [], [...around, diagonal]],
    ];
    const pages = cases.map(([name, before, after]) => {
      const world = newWorld({ seed: 0, renderDistance: 0, trees: () => 0 });
      const generate = ([x, z]) => world.ensureAround(x * 16 + 8, z * 16 + 8);
      before.forEach(generate);
      breaks.forEach((e) => write(world, e));
      after.forEach(generate);
      for (const [x, y, z] of breaks) assert.equal(cellAt(world, x, y, z), 0, `${name}: ${x},${y},${z}`);
      return [name, storeChunks(world.store)];
    });
    for (const [name, chunks] of pages.slice(1)) assert.deepEqual(chunks, pages[0][1], name);
  });
});

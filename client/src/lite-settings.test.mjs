// The lite page's settings driving the shared modules: its registry and face
// rule, the first-build mark, every solid block falling, its loop cadences
// and the kill plane.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Scene } from 'three';
import { LITE_FACE_RULE, LITE_FALLING, LITE_LOOP, LITE_MESH_STYLE, LITE_REGISTRY, LITE_WORLD } from './lite-settings.js';
import { createFrameLoop } from './render/frame-loop.js';
import { createChunkMeshes } from './render/chunk-meshes.js';
import { createMotion, createMove, createPlayer, placeAt } from './player/movement.js';
import { REGISTRY } from './world/blocks.js';
import { createChunkStore, packKey } from './world/chunks.js';
import { createFalling } from './world/falling.js';
import { TERRAIN, treeCells } from './world/terrain.js';
import { createWorld } from './world/world.js';

const [GRASS, STONE, PLANKS, GLASS, SAND, LEAVES, WATER, LOG] = [1, 3, 4, 5, 6, 8, 9, 10];

describe('the lite registry', () => {
  test('ids 0 to 10 with the main names, colours and break times; leaves solid, glass and water not', () => {
    const { BLOCKS, COLORS, SOLID, FALLING, PICKABLE, hardness } = LITE_REGISTRY;
    assert.deepEqual(BLOCKS.map((b) => b.name), REGISTRY.BLOCKS.slice(0, 11).map((b) => b.name));
    assert.deepEqual(BLOCKS.map((b) => b.color), REGISTRY.BLOCKS.slice(0, 11).map((b) => b.color));
    assert.equal('crafting_table' in COLORS, false);
    const ids = Array.from({ length: 16 }, (_, id) => id);
    assert.deepEqual(ids.filter((id) => SOLID[id]), [1, 2, 3, 4, 6, 7, 8, 10]);
    assert.deepEqual(ids.filter((id) => FALLING[id]), []);
    assert.deepEqual(PICKABLE, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    assert.equal(BLOCKS[LEAVES].solid, true);
    for (const id of PICKABLE) assert.equal(hardness(id), REGISTRY.hardness(id));
  });

  test('a lite store takes no id without a record, such as an item from a main client', () => {
    const store = createChunkStore({ registry: LITE_REGISTRY });
    for (const id of [11, 12, 13, 14]) store.setBlock(0, 5, 0, id, true);
    assert.equal(store.idAt(0, 5, 0), 0);
    store.setBlock(0, 5, 0, LOG, true);
    assert.equal(store.idAt(0, 5, 0), LOG);
  });
});

describe('lite chunk meshes', () => {
  function meshes() {
    const store = createChunkStore({ registry: LITE_REGISTRY });
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), faceRule: LITE_FACE_RULE, style: LITE_MESH_STYLE });
    const put = (cells) => cells.forEach(([x, y, z, id]) => store.setBlock(x, y, z, id, true));
    const build = () => {
      chunkMeshes.buildChunk(0, 0, 0);
      return chunkMeshes.meshes.get(packKey(0, 0, 0));
    };
    return { store, chunkMeshes, put, build };
  }

  test('a face only toward air, water drawn like any block', () => {
    // [case, ids of the blocks at (2,5,2) and (3,5,2), faces drawn]
    const cases = [
      ['one water', [WATER], 6],
      ['one glass', [GLASS], 6],
      ['stone beside glass', [STONE, GLASS], 10],
      ['water beside sand', [WATER, SAND], 10],
      ['leaves beside glass', [LEAVES, GLASS], 10],
      ['water beside water', [WATER, WATER], 10],
    ];
    for (const [name, ids, count] of cases) {
      const m = meshes();
      m.put(ids.map((id, i) => [2 + i, 5, 2, id]));
      const mesh = m.build();
      assert.equal(mesh.geometry.getAttribute('position').count, count * 6, name);
    }
  });

  test('the sea is drawn as faces in its own colour toward the air only, with no shadows', () => {
    const m = meshes();
    for (let x = 0; x < 16; x++) for (let z = 0; z < 16; z++) m.put([[x, 3, z, SAND], [x, 4, z, WATER]]);
    const mesh = m.build();
    const normals = mesh.geometry.getAttribute('normal');
    const colors = mesh.geometry.getAttribute('color');
    const up = [];
    for (let v = 0; v < normals.count; v += 6) if (normals.getY(v) === 1) up.push([colors.getX(v), colors.getY(v), colors.getZ(v)]);
    assert.equal(up.length, 256, 'one top face per water cell, none for the sand under it');
    assert.deepEqual(up[0].map((c) => Math.round(c * 255)), [0x8f, 0xd4, 0xff]);
    assert.equal(mesh.castShadow || mesh.receiveShadow, false);
    assert.ok(mesh.geometry.boundingSphere, 'bounding sphere computed at the build');
  });

  test('the first build after generation queues the horizontal neighbours that have arrays, once', () => {
    const m = meshes();
    for (const [cx, cz] of [[0, 0], [1, 0], [0, -1], [5, 5]]) m.store.chunkAt(cx, 0, cz);
    m.store.toBuild.clear();
    m.chunkMeshes.markGenerated(0, 0, 0);
    m.build();
    assert.deepEqual([...m.store.toBuild], [packKey(1, 0, 0), packKey(0, 0, -1)]);
    m.store.toBuild.clear();
    m.build();
    m.chunkMeshes.buildChunk(1, 0, 0); // never marked
    assert.deepEqual([...m.store.toBuild], []);
  });
});

describe('every solid block falls', () => {
  // Flat ground of stone under grass at y = 10 over x, z in [-6, 6]; no drift.
  function ground() {
    const store = createChunkStore({ registry: LITE_REGISTRY });
    const loose = new Set();
    const falling = createFalling({
      store,
      player: { pos: { x: 0.5, y: 11, z: 0.5 } }, // standing in the way: never catches
      addInv: () => assert.fail('a loose block was caught'),
      random: () => 0.5,
      registry: LITE_REGISTRY,
      rules: LITE_FALLING.rules,
      meshes: {
        add(id, x, y, z) {
          const mesh = { position: { x, y, z }, rotation: { x: 0, y: 0, z: 0 } };
          loose.add(mesh);
          return mesh;
        },
        remove: (mesh) => loose.delete(mesh),
      },
    });
    store.hooks.tryFall = falling.tryFall;
    for (let x = -6; x <= 6; x++) for (let z = -6; z <= 6; z++) for (let y = 0; y <= 10; y++) store.setBlock(x, y, z, y === 10 ? GRASS : STONE, true);
    const settle = () => {
      for (let i = 0; i < 400 && falling.loose.length; i++) falling.phys(0.05);
    };
    const countAbove = (y0, id) => {
      let n = 0;
      for (let x = -6; x <= 6; x++) for (let z = -6; z <= 6; z++) for (let y = y0 + 1; y < 32; y++) n += store.idAt(x, y, z) === id ? 1 : 0;
      return n;
    };
    return { store, falling, loose, settle, countAbove };
  }

  test("a tree's lowest log brings down the other log and all 71 leaves, which settle as a pile", () => {
    const w = ground();
    w.store.writePattern(0, 10, 0, treeCells(TERRAIN, { log: LOG, leaves: LEAVES }));
    w.store.setBlock(0, 11, 0, 0);
    assert.equal(w.falling.loose.length, 72);
    assert.deepEqual(w.falling.loose.filter((b) => b.id === LOG).length, 1);
    w.settle();
    assert.equal(w.loose.size, 0, 'every loose block ended');
    assert.deepEqual([w.countAbove(10, LOG), w.countAbove(10, LEAVES)], [1, 71]);
    assert.equal(w.store.idAt(0, 11, 0), LOG, 'the log landed in the trunk cell');
    // Falling straight, each crown column lands on the ground: the trunk's holds the log and three leaves.
    assert.deepEqual([11, 12, 13, 14, 15].map((y) => w.store.idAt(0, y, 0)), [LOG, LEAVES, LEAVES, LEAVES, 0]);
    assert.equal(w.countAbove(14, LEAVES), 0);
  });

  test('a block broken in a hillside lets its column above settle one lower; a leaf on a block stays', () => {
    const w = ground();
    w.store.setBlock(3, 11, 3, LEAVES, true);
    w.store.setBlock(2, 10, 3, 0); // beside the leaf, under nothing of it
    w.store.setBlock(-6, 4, 0, 0); // in the side of the hill
    assert.deepEqual(w.falling.loose.map((b) => b.mesh.position.y), [10.5, 9.5, 8.5, 7.5, 6.5, 5.5]);
    w.settle();
    const column = Array.from({ length: 12 }, (_, y) => w.store.idAt(-6, y, 0));
    assert.deepEqual(column, [STONE, STONE, STONE, STONE, STONE, STONE, STONE, STONE, STONE, GRASS, 0, 0]);
    assert.equal(w.store.idAt(3, 11, 3), LEAVES);
  });

  test('a bridge of 5,000 planks on one pillar falls whole when the pillar goes', () => {
    const store = createChunkStore({ registry: LITE_REGISTRY });
    const falling = createFalling({
      store, player: null, addInv: () => {}, registry: LITE_REGISTRY, rules: LITE_FALLING.rules,
      meshes: { add: (id, x, y, z) => ({ position: { x, y, z } }), remove() {} },
    });
    store.hooks.tryFall = falling.tryFall;
    store.setBlock(0, 0, 0, STONE, true);
    for (let y = 1; y < 10; y++) store.setBlock(0, y, 0, PLANKS, true);
    for (let x = 0; x < 5000; x++) store.setBlock(x, 10, 0, PLANKS, true);
    store.setBlock(0, 1, 0, 0);
    assert.equal(falling.loose.length, 8 + 5000);
    for (let x = 0; x < 5000; x += 499) assert.equal(store.idAt(x, 10, 0), 0);
    assert.equal(store.idAt(0, 0, 0), STONE, 'the ground on the floor of the world stays');
  });

  test('a loose block keeps its sideways speed for its whole flight', () => {
    const store = createChunkStore({ registry: LITE_REGISTRY });
    const falling = createFalling({
      store, player: null, addInv: () => {}, random: () => 0.999, registry: LITE_REGISTRY, rules: LITE_FALLING.rules,
      meshes: { add: (id, x, y, z) => ({ position: { x, y, z } }), remove() {} },
    });
    store.hooks.tryFall = falling.tryFall;
    store.setBlock(0, 0, 0, STONE, true);
    store.setBlock(0, 30, 0, SAND, true);
    store.setBlock(0, 29, 0, STONE, true);
    store.setBlock(0, 29, 0, 0);
    const [block] = falling.loose;
    for (let i = 0; i < 20; i++) falling.phys(0.05);
    assert.ok(Math.abs(block.vel.x - 0.3992) < 1e-9 && block.rot === undefined);
  });
});

describe('the lite frame loop', () => {
  test('water and positions on every 8th frame at 60 fps and every 3rd at 0.05 s, with their budgets', () => {
    for (const [frameMs, every] of [[1000 / 60, 8], [50, 3]]) {
      const calls = [];
      let now = 0;
      const loop = createFrameLoop({
        clock: { now: () => now },
        requestFrame: () => {},
        table: LITE_LOOP,
        steps: {
          remeshTick: (n) => calls.push(['remeshTick', n]),
          wTick: (n) => calls.push(['wTick', n]),
          hasPeer: () => true,
          broadcastPos: () => calls.push(['broadcastPos']),
        },
      });
      for (let i = 1; i <= every * 3; i++) {
        now = i * frameMs;
        loop.loop(now);
        const due = i % every === 0;
        assert.equal(calls.some((c) => c[0] === 'wTick'), due, `${frameMs} ms, frame ${i}`);
        assert.equal(calls.some((c) => c[0] === 'broadcastPos'), due, `${frameMs} ms, frame ${i}`);
        assert.deepEqual(calls.find((c) => c[0] === 'wTick') ?? ['wTick', 120], ['wTick', 120]);
        assert.deepEqual(calls[0], ['remeshTick', 128]);
        calls.length = 0;
      }
    }
  });
});

describe('the kill plane', () => {
  const world = createWorld({ scene: new Scene(), seed: 0, ...LITE_WORLD.world, renderDistance: 1 });
  world.spawn();
  const settings = LITE_WORLD.player.movement;

  function fallFrom(y, { fly = false } = {}) {
    const player = createPlayer(settings);
    Object.assign(player.pos, { x: 40.5, y, z: -3.5 });
    player.vel.y = -30;
    const motion = createMotion();
    motion.fly = fly;
    const seen = { camera: null, respawns: 0 };
    const out = { waterOverlay() {}, flyFlag() {}, camera: (x, y, z) => { seen.camera = { x, y, z }; } };
    const respawn = () => {
      seen.respawns++;
      placeAt(player, world.spawnFeet(), out, settings);
    };
    const move = createMove({ player, motion, look: { yaw: 0, pitch: 0 }, mode: () => 'creative', idAt: world.idAt, out, settings, solidIds: LITE_REGISTRY.SOLID, respawn });
    move(1 / 60);
    return { player, seen };
  }

  test('feet below y = -6 go back above the spawn column at rest, in the same frame; at -6 they do not', () => {
    const top = world.heightAt(8, 8);
    for (const fly of [false, true]) {
      const { player, seen } = fallFrom(-6.01, { fly });
      assert.equal(seen.respawns, 1);
      assert.deepEqual([player.pos.x, player.pos.z], [8, 8]);
      assert.ok(player.pos.y <= top + 3 && player.pos.y > top + 2.99, `feet at ${player.pos.y}, top ${top}`);
      assert.ok(player.vel.y > -1, 'the fall speed is gone');
      assert.ok(Math.abs(seen.camera.y - player.pos.y - 1.6) < 0.06);
    }
    assert.equal(fallFrom(-6).seen.respawns, 0);
  });

  test('the water overlay follows the feet cell', () => {
    const store = createChunkStore({ registry: LITE_REGISTRY });
    store.setBlock(0, 5, 0, WATER, true);
    for (const [feetY, shown] of [[5.2, 1], [3.8, 0]]) {
      const player = createPlayer(settings);
      Object.assign(player.pos, { x: 0.5, y: feetY, z: 0.5 });
      const overlay = [];
      const out = { waterOverlay: (o) => overlay.push(o), flyFlag() {}, camera() {} };
      createMove({ player, motion: createMotion(), look: { yaw: 0, pitch: 0 }, mode: () => 'creative', idAt: store.idAt, out, settings })(1 / 60);
      assert.deepEqual(overlay, [shown], `feet at ${feetY}`);
    }
  });
});

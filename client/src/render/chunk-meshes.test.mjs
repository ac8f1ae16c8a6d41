import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PerspectiveCamera, Scene } from 'three';
import { createChunkStore, packKey, unpackKey } from '../world/chunks.js';
import { SOLID } from '../world/blocks.js';
import { createWorld } from '../world/world.js';
import { createChunkMeshes, RELEASE } from './chunk-meshes.js';
import { faceDefs } from './mesher.js';
import { LATE_AFTER_MS } from './late-jobs.js';
import { createFakeJobs } from '../../test-support/fake-jobs.mjs';

const [STONE, GLASS, SAND, LEAVES, WATER] = [3, 5, 6, 8, 9];

function setup() {
  const store = createChunkStore();
  const scene = new Scene();
  const chunkMeshes = createChunkMeshes({ store, scene });
  const put = (cells) => cells.forEach(([x, y, z, id]) => store.setBlock(x, y, z, id, true));
  return { store, scene, chunkMeshes, put };
}

// Each describe's limit: a loop that never ends fails its test, not the run.
const LIMIT = { timeout: 60_000 };

// Runs frames until the queue is empty and no job is out; a queue that never
// empties fails after `frames`.
function untilSettled({ store, chunkMeshes, jobs = null }, { budget = 48, frames = 1000 } = {}) {
  for (let frame = 0; store.toBuild.size > 0 || !chunkMeshes.settled(); frame++) {
    assert.ok(frame < frames, `not settled after ${frames} frames: ${store.toBuild.size} queued`);
    chunkMeshes.remeshTick(budget);
    jobs?.deliver();
  }
}

const meshOf = ({ chunkMeshes }, cx = 0, cy = 0, cz = 0) => chunkMeshes.meshes.get(packKey(cx, cy, cz));
const floats = (mesh, name) => [...mesh.geometry.getAttribute(name).array];

// Faces of a mesh as "normal@centre" strings, one per face.
function faces(mesh) {
  const position = floats(mesh, 'position');
  const normal = floats(mesh, 'normal');
  const out = [];
  for (let v = 0; v < position.length; v += 18) {
    const centre = [0, 1, 2].map((axis) => (position[v + axis] + position[v + 6 + axis]) / 2);
    out.push(`${normal.slice(v, v + 3).join(',')}@${centre.join(',')}`);
  }
  return out.sort();
}

describe('buildChunk', LIMIT, () => {
  test('hides faces toward solid blocks and blocks of the same id only', () => {
    // [case, ids of the blocks at (2,5,2) and (3,5,2), faces drawn]
    const cases = [
      ['one stone', [STONE], 6],
      ['stone beside stone', [STONE, STONE], 10],
      ['stone beside glass', [STONE, GLASS], 11],
      ['glass beside glass', [GLASS, GLASS], 10],
      ['leaves beside leaves', [LEAVES, LEAVES], 10],
      ['glass beside leaves', [GLASS, LEAVES], 12],
      ['stone beside water', [STONE, WATER], 6],
      ['water alone', [WATER], 0],
    ];
    for (const [name, ids, count] of cases) {
      const world = setup();
      world.put(ids.map((id, i) => [2 + i, 5, 2, id]));
      world.chunkMeshes.buildChunk(0, 0, 0);
      const mesh = meshOf(world);
      assert.equal(mesh.geometry.getAttribute('position').count, count * 6, name);
      assert.equal(faces(mesh).length, count, name);
    }
  });

  test('between stone and glass only the stone face is drawn', () => {
    const world = setup();
    world.put([[2, 5, 2, STONE], [3, 5, 2, GLASS]]);
    world.chunkMeshes.buildChunk(0, 0, 0);
    const shared = faces(meshOf(world)).filter((face) => face.endsWith('@3,5.5,2.5'));
    assert.deepEqual(shared, ['1,0,0@3,5.5,2.5']);
  });

  test('sand under water shows its top face; the water is not drawn', () => {
    const world = setup();
    world.put([[4, 3, 4, SAND], [4, 4, 4, WATER]]);
    world.chunkMeshes.buildChunk(0, 0, 0);
    assert.ok(faces(meshOf(world)).includes('0,1,0@4.5,4,4.5'));
    assert.equal(faces(meshOf(world)).length, 6);
  });

  test('a chunk of only air or only water gets a mesh without vertices', () => {
    for (const id of [0, WATER]) {
      const world = setup();
      world.store.chunkAt(0, 0, 0).fill(id);
      world.chunkMeshes.buildChunk(0, 0, 0);
      assert.equal(meshOf(world).geometry.getAttribute('position').count, 0);
      assert.deepEqual(world.chunkMeshes.group.children, [meshOf(world)]);
    }
  });

  test('vertex order: cells x, y, z with z innermost; faces +z -z +y -y +x -x; triangles (0,1,2)(0,2,3)', () => {
    const world = setup();
    // Chunk (1, 0, -1) has its origin at (16, 0, -16). Scan order: the stone,
    // the leaves on it (whose face toward the stone is hidden), the glass.
    world.put([[18, 0, -16, GLASS], [17, 3, -13, LEAVES], [17, 2, -13, STONE]]);
    world.chunkMeshes.buildChunk(1, 0, -1);
    const mesh = meshOf(world, 1, 0, -1);
    const [position, normal, color] = ['position', 'normal', 'color'].map((name) => floats(mesh, name));
    assert.deepEqual(position.slice(0, 18), [17, 2, -12, 18, 2, -12, 18, 3, -12, 17, 2, -12, 18, 3, -12, 17, 3, -12]);
    const perFace = [];
    for (let v = 0; v < position.length; v += 18) {
      perFace.push(`${normal.slice(v, v + 3)}@${position.slice(v, v + 3)} ${color.slice(v, v + 3).map((c) => Math.round(c * 255))}`);
      assert.deepEqual(normal.slice(v, v + 18), Array(6).fill(normal.slice(v, v + 3)).flat());
      assert.deepEqual(color.slice(v, v + 18), Array(6).fill(color.slice(v, v + 3)).flat());
    }
    const [stone, leaves, glass] = ['142,143,145', '111,191,111', '191,225,255'];
    assert.deepEqual(perFace, [
      `0,0,1@17,2,-12 ${stone}`, `0,0,-1@18,2,-13 ${stone}`, `0,1,0@17,3,-12 ${stone}`,
      `0,-1,0@17,2,-13 ${stone}`, `1,0,0@18,2,-12 ${stone}`, `-1,0,0@17,2,-13 ${stone}`,
      `0,0,1@17,3,-12 ${leaves}`, `0,0,-1@18,3,-13 ${leaves}`, `0,1,0@17,4,-12 ${leaves}`,
      `1,0,0@18,3,-12 ${leaves}`, `-1,0,0@17,3,-13 ${leaves}`,
      `0,0,1@18,0,-15 ${glass}`, `0,0,-1@19,0,-16 ${glass}`, `0,1,0@18,1,-15 ${glass}`,
      `0,-1,0@18,0,-16 ${glass}`, `1,0,0@19,0,-15 ${glass}`, `-1,0,0@18,0,-16 ${glass}`,
    ]);
    assert.equal(color[0], Math.fround(0x8e / 255));
  });

  test('reads neighbours across borders with idAt, drawing faces toward missing chunks', () => {
    const world = setup();
    world.put([[15, 0, 4, STONE], [15, 31, 4, STONE]]);
    world.chunkMeshes.buildChunk(0, 0, 0);
    assert.equal(faces(meshOf(world)).length, 12);
    world.put([[16, 0, 4, STONE], [16, 31, 4, STONE]]);
    world.chunkMeshes.buildChunk(0, 0, 0);
    assert.equal(faces(meshOf(world)).length, 10);
    // A block at y = 32 lies in the layer above; the grass under it hides its bottom face.
    world.put([[15, 32, 4, STONE]]);
    world.chunkMeshes.buildChunk(0, 1, 0);
    assert.equal(faces(meshOf(world, 0, 1, 0)).length, 5);
  });

  test('a rebuild replaces the mesh in the group and releases its geometry; every mesh shares the one material', () => {
    const world = setup();
    world.put([[1, 1, 1, STONE], [20, 1, 1, STONE]]);
    world.chunkMeshes.buildChunk(0, 0, 0);
    world.chunkMeshes.buildChunk(1, 0, 0);
    const old = meshOf(world);
    const released = [];
    old.geometry.addEventListener('dispose', () => released.push('geometry'));
    old.material.addEventListener('dispose', () => released.push('material'));
    world.chunkMeshes.buildChunk(0, 0, 0);
    assert.notEqual(meshOf(world), old);
    assert.equal(meshOf(world).material, meshOf(world, 1).material);
    assert.deepEqual(new Set(world.chunkMeshes.group.children), new Set([meshOf(world), meshOf(world, 1)]));
    assert.equal(old.parent, null);
    assert.deepEqual(world.scene.children, [world.chunkMeshes.group]);
    assert.deepEqual(released, ['geometry']);
    assert.ok(meshOf(world).castShadow && meshOf(world).receiveShadow);
  });
});

// Positions of a chunk's faces read straight from the rules, cell by cell.
function referencePositions(store, cx, cy, cz) {
  const data = store.cells(packKey(cx, cy, cz), new Uint8Array(8192));
  const out = [];
  const cellId = (x, y, z) => {
    const inside = x >= 0 && x < 16 && y >= 0 && y < 32 && z >= 0 && z < 16;
    return inside ? data[(y * 16 + z) * 16 + x] : store.idAt(cx * 16 + x, cy * 32 + y, cz * 16 + z);
  };
  for (let x = 0; x < 16; x++) {
    for (let y = 0; y < 32; y++) {
      for (let z = 0; z < 16; z++) {
        const id = cellId(x, y, z);
        if (id === 0 || id === WATER) continue;
        for (const { normal, corners } of faceDefs) {
          const n = cellId(x + normal[0], y + normal[1], z + normal[2]);
          if (SOLID[n] || n === id) continue;
          for (const c of [0, 1, 2, 0, 2, 3]) out.push(cx * 16 + x + corners[c][0], cy * 32 + y + corners[c][1], cz * 16 + z + corners[c][2]);
        }
      }
    }
  }
  return out;
}

describe('meshes of generated land', LIMIT, () => {
  test('match a plain reading of the rules, with caves, glass and water under ground and blocks above y = 31', () => {
    const scene = new Scene();
    const world = createWorld({ scene, seed: 0, renderDistance: 1, random: () => 0.01 });
    world.ensureAround(8, 8);
    for (let x = 3; x < 9; x++) for (let y = 4; y < 7; y++) world.setBlock(x, y, 7, 0);
    world.setBlock(5, 2, 15, GLASS);
    world.setBlock(6, 9, 0, WATER);
    world.setBlock(15, 8, 8, 0);
    world.setBlock(4, 32, 4, STONE);
    world.setBlock(4, -1, 4, STONE);
    const chunks = [[0, 0, 0], [1, 0, 0], [0, 0, 1], [-1, 0, -1], [0, 1, 0], [0, -1, 0]];
    for (const [cx, cy, cz] of chunks) {
      world.buildChunk(cx, cy, cz);
      const mesh = world.meshes.get(packKey(cx, cy, cz));
      assert.deepEqual([...mesh.geometry.getAttribute('position').array], referencePositions(world.store, cx, cy, cz), `chunk ${cx},${cy},${cz}`);
    }
  });

  test('a chunk where every face shows draws all 49,152 of them', () => {
    const world = setup();
    const data = world.store.chunkAt(0, 0, 0);
    data.forEach((_, i) => {
      const [x, y, z] = [i % 16, i >> 8, (i >> 4) % 16];
      data[i] = (x + y + z) % 2 ? GLASS : LEAVES;
    });
    world.chunkMeshes.buildChunk(0, 0, 0);
    assert.equal(meshOf(world).geometry.getAttribute('position').count, 8192 * 36);
  });
});

describe('remeshTick', LIMIT, () => {
  test('builds the first keys in queue order and leaves the rest waiting in theirs', () => {
    const world = setup();
    const { store, chunkMeshes } = world;
    for (let i = 0; i < 100; i++) store.setBlock(i * 16 + 1, 1, 1, STONE, true);
    store.schedule(3, 0, 0);
    const order = [...store.toBuild];
    assert.equal(order.length, 100);
    chunkMeshes.remeshTick(48);
    assert.deepEqual([...store.toBuild], order.slice(48));
    assert.equal(chunkMeshes.meshes.size, 48);
    assert.ok(chunkMeshes.meshes.has(packKey(47, 0, 0)) && !chunkMeshes.meshes.has(packKey(48, 0, 0)));
  });

  test('a key without a chunk takes budget and builds nothing', () => {
    const world = setup();
    world.put([[1, 0, 1, STONE]]);
    world.chunkMeshes.remeshTick(1);
    assert.deepEqual([...world.store.toBuild], [packKey(0, -1, 0)]);
    world.chunkMeshes.remeshTick(1);
    assert.equal(world.store.toBuild.size, 0);
    assert.equal(world.chunkMeshes.group.children.length, 1);
  });

  test('a queued chunk is rebuilt after a change next to it, and left as it is after none', () => {
    const world = setup();
    const { store, chunkMeshes } = world;
    world.put([[15, 5, 5, STONE], [16, 5, 5, STONE]]);
    chunkMeshes.remeshTick(10);
    const [west, east] = [meshOf(world, 0), meshOf(world, 1)];
    assert.equal(faces(west).length, 5);
    // Same id again: the write still queues both chunks, and their meshes stay right.
    world.put([[16, 5, 5, STONE]]);
    chunkMeshes.remeshTick(10);
    assert.equal(meshOf(world, 0), west);
    assert.equal(meshOf(world, 1), east);
    // Removing the east block changes what the west chunk shows.
    world.put([[16, 5, 5, 0]]);
    assert.deepEqual([...store.toBuild], [packKey(1, 0, 0), packKey(0, 0, 0)]);
    chunkMeshes.remeshTick(10);
    assert.equal(faces(meshOf(world, 0)).length, 6);
    assert.equal(meshOf(world, 1).geometry.getAttribute('position').count, 0);
  });
});

describe('release of meshes no view can show', LIMIT, () => {
  // A row of chunks 0..11 from chunk (0, 0), a step of `dir` (chunks along x
  // and z) apart, one stone each; the eye's reach is 40 blocks. moveEye(t)
  // puts the eye t blocks along the row from the middle of chunk 0.
  function row(release, dir = [1, 0]) {
    const store = createChunkStore();
    const scene = new Scene();
    const view = { eye: { x: 8, z: 8, reach: 40, shadow: null } };
    const chunkMeshes = createChunkMeshes({ store, scene, release, sight: () => view.eye && { ...view.eye } });
    for (let i = 0; i < 12; i++) store.setBlock(i * dir[0] * 16 + 4, 4, i * dir[1] * 16 + 4, STONE, true);
    chunkMeshes.remeshTick(Infinity);
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(Infinity);
    const built = () => [...Array(12).keys()].filter((i) => chunkMeshes.meshes.has(packKey(i * dir[0], 0, i * dir[1])));
    const moveEye = (t) => Object.assign(view.eye, { x: 8 + t * dir[0], z: 8 + t * dir[1] });
    return { store, scene, view, chunkMeshes, built, moveEye };
  }
  // Kept: nearest point within reach + margin; released beyond that + hysteresis.
  const bound = { margin: 24, hysteresis: 16 };

  // [row, step, chunks built at the start, after the eye moved 92 blocks along it]
  const ROWS = [
    ['along x', [1, 0], [0, 1, 2, 3, 4, 5], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['along z', [0, 1], [0, 1, 2, 3, 4, 5], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['along the diagonal', [1, 1], [0, 1, 2, 3, 4], [2, 3, 4, 5, 6, 7, 8, 9]],
  ];
  for (const [name, dir, atStart, moved] of ROWS) {
    test(`${name}: beyond the bound meshes leave the scene disposed; edits there change blocks only; they come back rebuilt`, () => {
      const world = row({ enabled: true, bound }, dir);
      const { store, scene, chunkMeshes, built, moveEye } = world;
      // Along x, chunk 5's nearest point is 72 away: inside 40 + 24 + 16; chunk 6's is 88.
      assert.deepEqual(built(), atStart);
      assert.equal(chunkMeshes.group.children.length, atStart.length);

      // Moving on: the meshes behind go, disposed.
      const disposed = [];
      chunkMeshes.meshes.get(packKey(0, 0, 0)).geometry.addEventListener('dispose', () => disposed.push(0));
      moveEye(92);
      chunkMeshes.releaseFar();
      chunkMeshes.remeshTick(Infinity);
      assert.deepEqual(built(), moved);
      assert.deepEqual(disposed, [0]);

      // An edit in a released chunk (0) queues it as always, and builds
      // nothing; nor does one in the layer above it, which never had a mesh.
      store.setBlock(2, 4, 4, STONE, true);
      store.setBlock(2, 36, 4, STONE, true);
      chunkMeshes.remeshTick(Infinity);
      assert.equal(store.toBuild.size, 0);
      assert.deepEqual(built(), moved);
      assert.equal(meshOf(world, 0, 1, 0), undefined);

      // Back at the start both return through the queue, with the edits.
      moveEye(0);
      chunkMeshes.releaseFar();
      assert.ok(store.toBuild.has(packKey(0, 0, 0)));
      chunkMeshes.remeshTick(Infinity);
      assert.deepEqual(built(), atStart);
      assert.deepEqual(floats(meshOf(world, 0), 'position'), referencePositions(store, 0, 0, 0));
      assert.equal(faces(meshOf(world, 0)).length, 12);
      assert.equal(faces(meshOf(world, 0, 1, 0)).length, 6);
    });
  }

  test('after the eye moves, a frame looks at a share of the meshes for release; those back in sight return at once', () => {
    const world = row({ enabled: true, bound: { margin: 0, hysteresis: 0 }, checksPerFrame: 5 });
    const { chunkMeshes, built, moveEye, store } = world;
    for (let frame = 0; frame < 3; frame++) chunkMeshes.releaseFar();
    const near = built();
    moveEye(2000);
    const left = [];
    for (let frame = 0; frame < 3; frame++) {
      chunkMeshes.releaseFar();
      left.push(built().length);
    }
    assert.ok(near.length > 0 && near.length <= 5);
    assert.deepEqual(left, [0, 0, 0]);
    // All twelve in sight again, then all out: five looked at a frame.
    moveEye(0);
    world.view.eye.reach = 400;
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(Infinity);
    assert.equal(built().length, 12, 'what is back in sight is queued in the frame the eye comes back');
    world.view.eye.reach = 40;
    moveEye(2000);
    const counts = [];
    for (let frame = 0; frame < 4; frame++) {
      chunkMeshes.releaseFar();
      counts.push(built().length);
    }
    assert.deepEqual(counts, [7, 2, 0, 0]);
    assert.equal(store.toBuild.size, 0);
  });

  test('a frame lets go of no more meshes than its share, in count and in time, however many the view no longer shows; a check outside the frame loop, of all', () => {
    // [case, settings, meshes left after each of 4 frames]
    const cases = [
      ['4 a frame', { releasesPerFrame: 4 }, [8, 4, 0, 0]],
      ['no time to spare: one a frame', { releaseMs: 0 }, [11, 10, 9, 8]],
    ];
    for (const [name, share, expected] of cases) {
      const world = row({ enabled: true, bound: { margin: 0, hysteresis: 0 }, ...share });
      const { chunkMeshes, built, moveEye } = world;
      world.view.eye.reach = 400;
      chunkMeshes.releaseFar();
      chunkMeshes.remeshTick(Infinity);
      assert.equal(built().length, 12, name);
      moveEye(5000);
      const counts = [];
      for (let frame = 0; frame < 4; frame++) {
        chunkMeshes.releaseFar();
        counts.push(built().length);
      }
      assert.deepEqual(counts, expected, name);
      // Outside the frame loop (a preset chosen while paused) all go at once.
      moveEye(0);
      chunkMeshes.releaseFar();
      chunkMeshes.remeshTick(Infinity);
      assert.equal(built().length, 12, name);
      moveEye(5000);
      chunkMeshes.recheck();
      assert.equal(built().length, 0, name);
    }
  });

  test('a longer reach or a shadow box in sight brings released meshes back; so do release off and no view', () => {
    // [case, change, chunks built after]
    const cases = [
      ['thinner fog', (w) => { w.view.eye.reach = 100; }, [0, 1, 2, 3, 4, 5, 6, 7, 8]],
      ['a shadow box in sight', (w) => { w.view.eye.shadow = { x: 110, z: 8, radius: 40 }; }, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
      ['release off', (w) => { w.chunkMeshes.release.enabled = false; }, [...Array(12).keys()]],
      ['no view', (w) => { w.view.eye = null; }, [...Array(12).keys()]],
    ];
    for (const [name, change, after] of cases) {
      const world = row({ enabled: true, bound });
      change(world);
      world.chunkMeshes.releaseFar();
      world.chunkMeshes.remeshTick(Infinity);
      assert.deepEqual(world.built(), after, name);
    }
  });

  test('a check made outside the frame loop builds at once the returned chunks the view shows; the rest wait in the queue', () => {
    const world = row({ enabled: true, bound });
    world.view.eye.reach = 100; // chunk 6's nearest point is 88 away, chunk 7's 104
    world.chunkMeshes.recheck();
    assert.deepEqual(world.built(), [0, 1, 2, 3, 4, 5, 6]);
    assert.deepEqual([...world.store.toBuild], [packKey(7, 0, 0), packKey(8, 0, 0)]);
  });
});

describe('chunks that come back into sight', LIMIT, () => {
  test('are built before any other queued chunk, nearest to the eye first', () => {
    const store = createChunkStore();
    const eye = { x: 8, z: 8, reach: 40, shadow: null };
    const bound = { margin: 24, hysteresis: 16 };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), release: { enabled: true, nearestFirst: true, bound }, sight: () => ({ ...eye }) });
    // The 7 x 7 chunks around chunk (0, 0), one stone each, all released
    // while the eye is far away.
    for (let cx = -3; cx <= 3; cx++) for (let cz = -3; cz <= 3; cz++) store.setBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, true);
    chunkMeshes.remeshTick(Infinity);
    eye.x = 2000;
    chunkMeshes.releaseFar();
    assert.equal(chunkMeshes.meshes.size, 0);
    store.schedule(50, 0, 50);

    // A jump back to their middle: the next frames build the 3 x 3 around
    // it, then the ring around those, and the chunk queued before waits.
    eye.x = 8;
    chunkMeshes.releaseFar();
    const square = (r) => {
      const keys = [];
      for (let cx = -r; cx <= r; cx++) for (let cz = -r; cz <= r; cz++) keys.push(packKey(cx, 0, cz));
      return keys.sort();
    };
    chunkMeshes.remeshTick(9);
    assert.deepEqual([...chunkMeshes.meshes.keys()].sort(), square(1));
    chunkMeshes.remeshTick(16);
    assert.deepEqual([...chunkMeshes.meshes.keys()].sort(), square(2));
    assert.ok(store.toBuild.has(packKey(50, 0, 50)));
  });

  test('after a respawn among many, come back as the queue takes them, nearest first, and all in the end', () => {
    // 21 x 21 chunks around chunk (0, 0), one stone each, all released.
    const store = createChunkStore();
    const eye = { x: 8, z: 8, reach: 400, shadow: null };
    const release = { enabled: true, nearestFirst: true, bound: { margin: 24, hysteresis: 16 }, returnsWaiting: 20, looksPerFrame: 50 };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), release, sight: () => ({ ...eye }) });
    for (let cx = -10; cx <= 10; cx++) for (let cz = -10; cz <= 10; cz++) store.setBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, true);
    chunkMeshes.remeshTick(Infinity);
    eye.x = 1e5;
    chunkMeshes.releaseFar();
    assert.equal(chunkMeshes.meshes.size, 0);

    eye.x = 8;
    const order = [];
    for (let frame = 0; frame < 100 && chunkMeshes.meshes.size < 441; frame++) {
      const before = new Set(chunkMeshes.meshes.keys());
      chunkMeshes.releaseFar();
      // The ground under the eye, 5 x 5 columns, comes back outside the count.
      const waiting = [...chunkMeshes.release.returning].filter((k) => Math.max(...unpackKey(k).map(Math.abs)) > 2).length;
      assert.ok(waiting <= 20, `frame ${frame}: ${waiting} back at once`);
      chunkMeshes.remeshTick(9);
      for (const k of chunkMeshes.meshes.keys()) if (!before.has(k)) order.push(k);
    }
    assert.equal(chunkMeshes.meshes.size, 441);
    // Ring by ring out to 8 around the eye's chunk; the rest by blocks of columns.
    const rings = order.slice(0, 17 * 17).map((k) => Math.max(...unpackKey(k).map(Math.abs)));
    assert.ok(rings.every((r, i) => i === 0 || r >= rings[i - 1]), rings.join(' '));
  });
});

describe('edits in chunks that no view can show', LIMIT, () => {
  test('queue no rebuild ahead of the chunks in sight, and are built once their column comes into sight', () => {
    const store = createChunkStore();
    const eye = { x: 8, z: 8, reach: 40, shadow: null };
    const release = { enabled: true, nearestFirst: true, bound: { margin: 24, hysteresis: 16 } };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), release, sight: () => ({ ...eye }) });
    store.setBlock(4, 4, 4, STONE, true);
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(48);
    // A flood of received edits, each in a far chunk of its own (and at a
    // border, so its neighbour's key too), then the player breaks the stone.
    for (let i = 0; i < 500; i++) store.receiveBlock(2000 + 16 * i, 4 + (i % 20), 0, STONE);
    const before = meshOf({ chunkMeshes });
    store.setBlock(4, 4, 4, 0);
    chunkMeshes.remeshTick(48);
    assert.notEqual(meshOf({ chunkMeshes }), before, 'the player\'s edit is built in the next tick');
    assert.equal(faces(meshOf({ chunkMeshes })).length, 0);
    assert.equal(store.toBuild.size, 0);
    assert.equal(chunkMeshes.release.released.size, 500, 'one for each far chunk, none for keys without one');

    // A flood into chunks in sight, one above another, queues them; the
    // player's own edit still goes first.
    for (let i = 0; i < 500; i++) store.receiveBlock(4, 100 + 32 * i, 4, STONE);
    const queued = meshOf({ chunkMeshes });
    store.setBlock(4, 4, 4, STONE);
    chunkMeshes.remeshTick(48);
    assert.notEqual(meshOf({ chunkMeshes }), queued, 'built in the next tick under a flood in sight');
    assert.equal(faces(meshOf({ chunkMeshes })).length, 6);
    untilSettled({ store, chunkMeshes });

    eye.x = 2000 + 16 * 100;
    chunkMeshes.releaseFar();
    chunkMeshes.remeshTick(Infinity);
    const built = [...chunkMeshes.meshes.keys()].filter((k) => k !== packKey(0, 0, 0)).sort((a, b) => a - b);
    assert.ok(built.length >= 5 && built.includes(packKey(125 + 100, 0, 0)), `${built.length} built`);
    for (const k of built) assert.equal(faces(chunkMeshes.meshes.get(k)).length, 6);
  });
});

describe('spare vertex buffers', LIMIT, () => {
  test('a released mesh\'s buffer and those made in quiet frames serve new builds; none is shared by two meshes', () => {
    const store = createChunkStore();
    const view = { eye: { x: 8, z: 8, reach: 40, shadow: null } };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), release: { enabled: true, bound: { margin: 0, hysteresis: 0 } }, sight: () => ({ ...view.eye }) });
    const { pool } = chunkMeshes;
    for (let cx = 0; cx < 8; cx++) for (let y = 0; y < 4; y++) store.setBlock(cx * 16 + 4, y, 4, STONE, true);
    const bufferOf = (cx) => chunkMeshes.meshes.get(packKey(cx, 0, 0)).geometry.getAttribute('position').array.buffer;
    chunkMeshes.remeshTick(3);
    assert.equal(pool.buffers.length, 0, 'a busy frame makes none');
    chunkMeshes.remeshTick(48);
    assert.ok(pool.buffers.length > 0, 'a quiet frame makes some');

    // Chunk 0 goes out of sight: its buffer is kept, and the chunks that come
    // into sight are built into kept buffers, not fresh memory.
    chunkMeshes.releaseFar();
    const released = bufferOf(0);
    view.eye.x = 100;
    chunkMeshes.releaseFar();
    assert.ok(!chunkMeshes.meshes.has(packKey(0, 0, 0)));
    assert.ok(pool.buffers.includes(released));
    const kept = [...pool.buffers];
    chunkMeshes.remeshTick(48);
    assert.ok([5, 6, 7].every((cx) => kept.includes(bufferOf(cx))));
    const inUse = [...chunkMeshes.meshes.values()].map((m) => m.geometry.getAttribute('position').array.buffer);
    assert.equal(new Set(inUse).size, inUse.length);
    assert.ok(inUse.every((b) => !pool.buffers.includes(b)));
  });
});

describe('meshes made by the job workers', LIMIT, () => {
  // Chunks (cx, 0, 0) with a stone each, the eye in chunk 0 and the player's
  // square of radius 3 around it, workers that answer when told and a clock
  // the test moves.
  function withWorkers(columns, r = 3) {
    const store = createChunkStore();
    const jobs = createFakeJobs();
    const clock = { t: 0 };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, now: () => clock.t, sight: () => ({ x: 8, z: 8, reach: 400, shadow: null }) });
    chunkMeshes.square = { cx: 0, cz: 0, r };
    chunkMeshes.releaseFar();
    for (const cx of columns) store.writeBlock(cx * 16 + 4, 4, 4, STONE, true);
    const built = () => [...chunkMeshes.meshes.keys()].map((k) => unpackKey(k)[0]).sort((a, b) => a - b);
    return { store, jobs, clock, chunkMeshes, built };
  }

  test('a chunk under the player is built in its frame; one of the square waits for a worker until it is late; one beyond the square waits however late', () => {
    const world = withWorkers([1, 3, 5]);
    world.chunkMeshes.remeshTick(10);
    assert.deepEqual(world.built(), [1]);
    assert.equal(world.jobs.held(), 2);
    world.clock.t = LATE_AFTER_MS - 1;
    world.chunkMeshes.remeshTick(10);
    assert.deepEqual(world.built(), [1], 'not late yet');
    world.clock.t = LATE_AFTER_MS;
    world.chunkMeshes.remeshTick(10);
    assert.deepEqual(world.built(), [1, 3], 'late');
    world.clock.t = 10 * LATE_AFTER_MS;
    world.chunkMeshes.remeshTick(10);
    assert.deepEqual(world.built(), [1, 3]);
    world.jobs.deliver();
    assert.deepEqual(world.built(), [1, 3, 5]);
    assert.equal(world.chunkMeshes.stats.jobs, 1, 'the late job\'s result is dropped');
    assert.ok(world.chunkMeshes.settled());
  });

  test('a chunk of the 5 x 5 under the player that is out with a worker is built in the frame the player comes near', () => {
    const world = withWorkers([5]);
    world.chunkMeshes.remeshTick(10);
    assert.equal(world.jobs.held(), 1);
    world.chunkMeshes.square = { cx: 3, cz: 0, r: 3 };
    world.chunkMeshes.remeshTick(10);
    assert.deepEqual(world.built(), [5]);
    world.jobs.deliver();
    assert.equal(world.chunkMeshes.stats.jobs, 0, 'the job\'s result is dropped');
  });

  test('while many chunks wait for a worker, the rest stay in the queue; all are built in the end', () => {
    const world = withWorkers([], 12);
    const { store, jobs, chunkMeshes } = world;
    for (let cx = -12; cx <= 12; cx++) for (let cz = -8; cz < 8; cz++) store.writeBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, true);
    chunkMeshes.remeshTick(Infinity);
    assert.ok(store.toBuild.size >= 400 - 256 - 25, `${store.toBuild.size} left in the queue`);
    for (let frame = 0; frame < 100 && (store.toBuild.size > 0 || !chunkMeshes.settled()); frame++) {
      jobs.deliver();
      chunkMeshes.remeshTick(Infinity);
    }
    assert.equal(chunkMeshes.meshes.size, 400);
  });

  test('a respawn far from where the player was has the 5 x 5 chunks around the feet drawn in its first frame, whatever the count of returns', () => {
    const store = createChunkStore();
    const jobs = createFakeJobs();
    const eye = { x: 8, z: 8, reach: 40, shadow: null };
    const release = { enabled: true, bound: { margin: 24, hysteresis: 16 }, returnsWaiting: 1 };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, release, sight: () => ({ ...eye }) });
    for (let cx = -3; cx <= 3; cx++) for (let cz = -3; cz <= 3; cz++) store.writeBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, true);
    const at = (x) => {
      eye.x = x;
      chunkMeshes.square = { cx: Math.floor(x / 16), cz: 0, r: 3 };
      chunkMeshes.releaseFar();
    };
    at(8);
    untilSettled({ store, chunkMeshes, jobs });
    at(2000);
    assert.equal(chunkMeshes.meshes.size, 0);

    at(8);
    chunkMeshes.remeshTick(48);
    for (let cx = -2; cx <= 2; cx++) for (let cz = -2; cz <= 2; cz++) assert.ok(chunkMeshes.meshes.has(packKey(cx, 0, cz)), `${cx},${cz}`);
  });

  test('a border edit in a neighbour that goes cold while the first mesh is with a worker is not lost', () => {
    // Chunk 0 in sight, chunk 1 beside it beyond the bound, a stone on each
    // side of their border.
    const store = createChunkStore();
    const jobs = createFakeJobs();
    const release = { enabled: true, bound: { margin: 0, hysteresis: 0 } };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, release, sight: () => ({ x: -40, z: 8, reach: 40, shadow: null }) });
    chunkMeshes.releaseFar();
    store.writeBlock(16, 4, 4, STONE, true);
    store.writeBlock(15, 4, 4, STONE, true);
    chunkMeshes.remeshTick(10);
    assert.equal(jobs.held(), 1);
    // The neighbour's stone goes while the job is out, and the neighbour
    // goes cold before the result comes, its rebuild still queued.
    store.writeBlock(16, 4, 4, 0, true);
    chunkMeshes.forgetChanges(packKey(1, 0, 0));
    jobs.deliver();
    untilSettled({ store, chunkMeshes, jobs }, { budget: 10 });
    assert.equal(faces(meshOf({ chunkMeshes })).length, 6);
  });
});

describe('the ground under the feet after a respawn', LIMIT, () => {
  // Columns x -12..40, z -12..12 with a stone each, drawn, then all released
  // by a flight far away. frame(x): the eye and the square (12 around it)
  // at x, the release check, the rebuild tick (48) and `answers` jobs
  // answered by the two workers. The clock stands still, so no job turns
  // late and is built in place: the answers alone drain what waits. At most
  // 40 returns wait: fewer than a far view's, for a smaller fixture.
  function flownAway(answers) {
    const store = createChunkStore();
    const jobs = createFakeJobs({ size: 2, perWorker: 2 });
    const eye = { x: 8, z: 8, reach: 192, shadow: null };
    const release = { ...RELEASE, bound: { margin: 24, hysteresis: 16 }, returnsWaiting: 40 };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, release, sight: () => ({ ...eye }), now: () => 0 });
    for (let cx = -12; cx <= 40; cx++) {
      for (let cz = -12; cz <= 12; cz++) {
        store.writeBlock(cx * 16 + 4, 4, cz * 16 + 4, STONE, true);
        chunkMeshes.buildChunk(cx, 0, cz);
      }
    }
    store.toBuild.clear();
    const frame = (x) => {
      eye.x = x;
      chunkMeshes.square = { cx: Math.floor(x / 16), cz: 0, r: 12 };
      chunkMeshes.releaseFar();
      chunkMeshes.remeshTick(48);
      jobs.deliver(answers);
    };
    for (let i = 0; i < 20 && chunkMeshes.meshes.size > 0; i++) frame(1e5);
    assert.equal(chunkMeshes.meshes.size, 0);
    return { chunkMeshes, frame };
  }

  for (const answers of [2, 6]) {
    test(`dying on the way home while returns wait shows the 5 x 5 in the first frame at the spawn (${answers} answers a frame)`, () => {
      const { chunkMeshes, frame } = flownAway(answers);
      const { returning } = chunkMeshes.release;
      for (let x = 640; x >= 560; x -= 4) frame(x);
      assert.ok(returning.size >= 30, `${returning.size} returns waiting`);
      frame(8);
      const missing = [];
      for (let cx = -2; cx <= 2; cx++) for (let cz = -2; cz <= 2; cz++) if (!chunkMeshes.meshes.has(packKey(cx, 0, cz))) missing.push(`${cx},${cz}`);
      assert.deepEqual(missing, []);
      // What still waits can be seen from the spawn: none of it is left over
      // from the way home.
      const stale = [...returning].filter((k) => Math.abs(unpackKey(k)[0]) > 14);
      assert.deepEqual(stale, []);
    });
  }
});

describe('a released chunk', LIMIT, () => {
  test('leaves the rebuild queue, the returns waiting and the workers, and comes back with its edits', () => {
    const store = createChunkStore();
    const jobs = createFakeJobs({ size: 1, perWorker: 1 });
    const eye = { x: 8, z: 8, reach: 40, shadow: null };
    const release = { enabled: true, bound: { margin: 0, hysteresis: 0 } };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), jobs, release, sight: () => ({ ...eye }) });
    const world = { store, chunkMeshes, jobs };
    chunkMeshes.releaseFar();
    for (const cx of [0, 1, 2]) store.writeBlock(cx * 16 + 4, 4, 4, STONE, true);
    untilSettled(world);
    // Chunk 2's rebuild goes to the worker; chunk 0 waits with a received
    // edit, chunk 1 with the player's own (which also goes first).
    store.writeBlock(36, 4, 4, 0, true);
    chunkMeshes.remeshTick(10);
    assert.equal(jobs.held(), 1);
    store.receiveBlock(5, 4, 4, STONE);
    store.setBlock(21, 4, 4, STONE, false);
    assert.equal(store.toBuild.size, 2);
    assert.equal(chunkMeshes.release.returning.size, 1);

    eye.x = 2000;
    chunkMeshes.releaseFar();
    assert.equal(chunkMeshes.release.released.size, 3);
    assert.deepEqual([...store.toBuild], []);
    assert.deepEqual([...chunkMeshes.release.returning], []);
    assert.ok(chunkMeshes.settled(), 'no job is out or waits');
    jobs.deliver();
    assert.equal(chunkMeshes.meshes.size, 0);

    eye.x = 8;
    chunkMeshes.releaseFar();
    untilSettled(world);
    assert.deepEqual([0, 1, 2].map((cx) => faces(meshOf(world, cx)).length), [10, 10, 0]);
  });
});

describe('meshes past the square', LIMIT, () => {
  test('a flight keeps none beyond the square and the ring ahead, and brings them back with the square', () => {
    // Chunks 0..29 along x, a stone each; a reach that lets the fog keep them all.
    const store = createChunkStore();
    const eye = { x: 8, z: 8, reach: 2000, shadow: null };
    const release = { ...RELEASE, bound: { margin: 24, hysteresis: 16 } };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), release, sight: () => ({ ...eye }) });
    for (let cx = 0; cx < 30; cx++) store.writeBlock(cx * 16 + 4, 4, 4, STONE, true);
    const { ahead, hysteresis } = release.square;
    const r = 2;
    const at = (cx) => {
      eye.x = cx * 16 + 8;
      chunkMeshes.square = { cx, cz: 0, r };
      chunkMeshes.releaseFar();
      chunkMeshes.remeshTick(48);
    };
    const built = () => [...chunkMeshes.meshes.keys()].map((k) => unpackKey(k)[0]).sort((a, b) => a - b);
    const span = (from, to) => [...Array(to - from + 1).keys()].map((i) => from + i).filter((cx) => cx >= 0 && cx < 30);
    for (let cx = 0; cx < 30; cx++) {
      at(cx);
      const shown = built();
      assert.ok(shown.every((c) => Math.abs(c - cx) <= r + ahead + hysteresis), `at ${cx}: ${shown}`);
      assert.ok(span(cx - r - ahead, cx + r + ahead).every((c) => shown.includes(c)), `at ${cx}: ${shown}`);
    }
    at(0);
    assert.deepEqual(built().filter((cx) => cx <= r + ahead), span(0, r + ahead));
  });
});

describe('vertex arrays once the renderer has them', LIMIT, () => {
  const upload = (mesh) => Object.values(mesh.geometry.attributes).forEach((attribute) => attribute.onUploadCallback());

  test('are let go, the bounding sphere kept; a mesh is drawn in its first frame only where the camera looks', () => {
    // [case, camera looks at, vertices drawn in the first frame]
    const cases = [['toward it', [2, 5, 2], Infinity], ['away from it', [2, 5, 200], 0]];
    for (const [name, target, drawn] of cases) {
      const world = setup();
      world.put([[2, 5, 2, STONE], [9, 7, 3, STONE]]);
      world.chunkMeshes.buildChunk(0, 0, 0);
      const mesh = meshOf(world);
      assert.equal(mesh.frustumCulled, false, `${name}: uploaded in its first frame wherever the camera looks`);
      // The renderer's order: the upload, then the draw.
      upload(mesh);
      const { position } = mesh.geometry.attributes;
      assert.deepEqual(Object.values(mesh.geometry.attributes).map((a) => a.array), [null, null, null]);
      assert.equal(position.count, 12 * 6);
      assert.ok(mesh.frustumCulled, name);
      const camera = new PerspectiveCamera(75, 1, 0.1, 1000);
      camera.position.set(2, 5, 100);
      camera.lookAt(...target);
      camera.updateMatrixWorld();
      mesh.onBeforeRender(null, null, camera, mesh.geometry);
      assert.equal(mesh.geometry.drawRange.count, drawn, name);
      mesh.onAfterRender(null, null, camera, mesh.geometry);
      assert.equal(mesh.geometry.drawRange.count, Infinity, name);
      assert.ok(!Object.hasOwn(mesh, 'onBeforeRender') && !Object.hasOwn(mesh, 'onAfterRender'), name);
      const { center, radius } = mesh.geometry.boundingSphere;
      assert.ok(center.distanceTo({ x: 6, y: 6.5, z: 3 }) < 1e-9 && Math.abs(radius - Math.hypot(4, 1.5, 1)) < 1e-9, name);
    }
  });

  test('a rebuild, a release and a context that came back make meshes anew from the blocks', () => {
    const store = createChunkStore();
    const view = { eye: { x: 8, z: 8, reach: 40, shadow: null } };
    const chunkMeshes = createChunkMeshes({ store, scene: new Scene(), release: { enabled: true, bound: { margin: 0, hysteresis: 0 } }, sight: () => ({ ...view.eye }) });
    const world = { store, chunkMeshes };
    chunkMeshes.releaseFar();
    for (let cx = 0; cx < 8; cx++) store.setBlock(cx * 16 + 4, 4, 4, STONE, true);
    untilSettled(world);
    for (const mesh of chunkMeshes.meshes.values()) upload(mesh);
    store.setBlock(5, 4, 4, STONE, true);
    untilSettled(world);
    assert.equal(faces(meshOf(world)).length, 10);
    // Chunks 0 to 2 go: only chunk 0's arrays, not yet uploaded, are kept.
    const spare = chunkMeshes.pool.buffers.length;
    view.eye.x = 100;
    chunkMeshes.releaseFar();
    assert.equal(chunkMeshes.release.released.size, 3);
    assert.equal(chunkMeshes.pool.buffers.length, spare + 1);
    assert.ok(chunkMeshes.pool.buffers.every((buffer) => buffer instanceof ArrayBuffer));
    untilSettled(world);
    for (const mesh of chunkMeshes.meshes.values()) upload(mesh);

    const shown = [...chunkMeshes.meshes.keys()].sort();
    const old = new Set(chunkMeshes.meshes.values());
    chunkMeshes.buildAllAgain();
    assert.deepEqual([...chunkMeshes.meshes.keys()].sort(), shown);
    for (const [k, mesh] of chunkMeshes.meshes) {
      assert.ok(!old.has(mesh));
      assert.deepEqual(floats(mesh, 'position'), referencePositions(store, ...unpackKey(k)));
    }
    assert.deepEqual(new Set(chunkMeshes.group.children), new Set(chunkMeshes.meshes.values()));
  });
});

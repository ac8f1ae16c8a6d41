import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createChunkStore, keyText, packKey } from './chunks.js';
import { storeChunks } from '../../test-support/store-chunks.mjs';
import { columnHeight, columnTables, createTerrain, genChunk, genCol, makeColumn, n2, TERRAIN, terrainIds, treeSeedOf } from './terrain.js';

const [GRASS, DIRT, STONE, GLASS, SAND, LEAVES, WATER, LOG] = [1, 2, 3, 5, 6, 8, 9, 10];
const NO_TREES = () => 1;

// A generator whose trees are drawn by `trees` (none unless given).
function generator(options = {}) {
  const store = createChunkStore();
  return createTerrain(store, { trees: NO_TREES, ...options });
}

const columnOf = (store, x, z, top = 40) => Array.from({ length: top }, (_, y) => store.idAt(x, y, z));

// The cell at any height, as a reader of the store sees it.
function cellAt(store, x, y, z) {
  const [cx, cy, cz] = [Math.floor(x / 16), Math.floor(y / 32), Math.floor(z / 16)];
  const i = ((y - cy * 32) * 16 + z - cz * 16) * 16 + x - cx * 16;
  return store.cells(packKey(cx, cy, cz), new Uint8Array(8192))?.[i] ?? 0;
}

// genCol as the rules state it, one setBlock per block: the land, then a
// tree where the land alone allows one and the column's draw is under the
// chance, growing into air (its trunk also through leaves); a cell a player
// wrote is written again with what it holds.
function referenceGenCol(store, seed, draw, terrain, wx, wz) {
  const height = (x, z) => terrain.baseHeight + Math.floor(terrain.heightScale * n2(x, z, seed));
  const h = height(wx, wz);
  const kept = (x, y, z) => y >= 0 && store.edits.isKept(Math.floor(x / 16), Math.floor(z / 16), y * 256 + (z & 15) * 16 + (x & 15));
  const set = (x, y, z, id) => store.setBlock(x, y, z, kept(x, y, z) ? cellAt(store, x, y, z) : id, true);
  for (let y = 0; y <= h; y++) set(wx, y, wz, y === h ? GRASS : y >= h - 2 ? DIRT : STONE);
  const shore = (n) => n <= terrain.shoreHeight;
  if (shore(h)) {
    set(wx, h, wz, SAND);
    set(wx, h - 1, wz, SAND);
    for (let y = h + 1; y <= terrain.seaLevel; y++) set(wx, y, wz, WATER);
  }
  const seaBeside = [[1, 0], [-1, 0], [0, 1], [0, -1]].some(([dx, dz]) => shore(height(wx + dx, wz + dz)) && height(wx + dx, wz + dz) < h && h <= terrain.seaLevel);
  if (shore(h) || h > 31 || seaBeside || !(draw(wx, wz) < terrain.treeChance)) return;
  const grow = (x, y, z, id) => {
    const prev = cellAt(store, x, y, z);
    set(x, y, z, prev === 0 || (id === LOG && prev === LEAVES) ? id : prev);
  };
  for (let y = h + 1; y <= h + 2; y++) grow(wx, y, wz, LOG);
  for (let dx = -2; dx <= 2; dx++) {
    for (let dz = -2; dz <= 2; dz++) {
      for (let dy = 3; dy <= 5; dy++) if (Math.abs(dx) + Math.abs(dz) + dy < 9) grow(wx + dx, h + dy, wz + dz, LEAVES);
    }
  }
}

// [x, y, z, id] written by the world; with received true or false, a
// received edit or the player's own.
function writeBefore(store, [x, y, z, id, received]) {
  if (received === undefined) store.setBlock(x, y, z, id, true);
  else if (received) store.receiveBlock(x, y, z, id);
  else store.setBlock(x, y, z, id);
}

// In chunk (-8, 9) of seed 0, whose columns reach y = 32: every third
// column's top broken or glass where a trunk and a crown go, and the grass
// at y = 32 of column (-116, 157) broken.
function playersCells() {
  const gen = generator();
  const cells = [[-116, 32, 157, 0, true]];
  for (let x = -128; x < -112; x += 3) {
    for (let z = 144; z < 160; z += 3) {
      const h = columnHeight(gen, x, z);
      if ((x + z) % 2) cells.push([x, h, z, 0, true]);
      else cells.push([x, h + 2, z, GLASS, false], [x + 1, h + 4, z, GLASS, true]);
    }
  }
  return cells;
}

// Glass at the tops of every third column of the steep chunk (-1, -3),
// where the crowns of lower columns before them reach.
function steepCells() {
  const gen = generator({ terrain: { ...TERRAIN, baseHeight: 50, heightScale: 30 } });
  const cells = [];
  for (let x = -16; x < 0; x++) {
    for (let z = -48 + (x & 1); z < -32; z += 3) cells.push([x, columnHeight(gen, x, z), z, GLASS, true]);
  }
  return cells;
}

describe('height noise', () => {
  test('gives the known column heights', () => {
    const cases = [
      [0, 0, 0, 23],
      [0, 8, 8, 26],
      [0, 100, -50, 15],
      [12345, 8, 8, 16],
      [0, -326, 69, 3],
      [0, -116, 157, 32],
    ];
    for (const [seed, x, z, h] of cases) assert.equal(columnHeight(generator({ seed }), x, z), h, `seed ${seed} at ${x},${z}`);
    assert.equal(n2(0, 0, 0), 0.5);
  });

  test('a null seed, or one that is not a number, generates as seed 0', () => {
    for (const seed of [null, undefined, '12345', NaN]) assert.equal(columnHeight(generator({ seed }), 8, 8), 26, String(seed));
  });
});

describe('terrain columns', () => {
  test('land, shore and sea columns', () => {
    const fill = (runs) => runs.flatMap(([id, count]) => Array(count).fill(id));
    const cases = [
      [0, 0, fill([[STONE, 21], [DIRT, 2], [GRASS, 1], [0, 16]])],
      [100, -50, fill([[STONE, 13], [DIRT, 1], [SAND, 2], [WATER, 1], [0, 23]])],
      [-326, 69, fill([[STONE, 1], [DIRT, 1], [SAND, 2], [WATER, 13], [0, 23]])],
    ];
    for (const [x, z, expected] of cases) {
      const gen = generator();
      genCol(gen, x, z);
      assert.deepEqual(columnOf(gen.store, x, z), expected, `column ${x},${z}`);
    }
  });

  test('a tree has a two-log trunk under a crown of 71 leaves', () => {
    const gen = generator({ trees: (x, z) => (x === 8 && z === 8 ? 0 : 1) });
    genCol(gen, 8, 8);
    const { store } = gen;
    const h = 26;
    assert.deepEqual(columnOf(store, 8, 8).slice(h, h + 7), [GRASS, LOG, LOG, LEAVES, LEAVES, LEAVES, 0]);
    const layer = (dy) =>
      [-3, -2, -1, 0, 1, 2, 3].map((dz) => [-3, -2, -1, 0, 1, 2, 3].map((dx) => (store.idAt(8 + dx, h + dy, 8 + dz) === LEAVES ? '#' : '.')).join(''));
    const square = ['.......', '.#####.', '.#####.', '.#####.', '.#####.', '.#####.', '.......'];
    assert.deepEqual(layer(3), square);
    assert.deepEqual(layer(4), square);
    assert.deepEqual(layer(5), ['.......', '..###..', '.#####.', '.#####.', '.#####.', '..###..', '.......']);
    let leaves = 0;
    for (const [, cells] of storeChunks(store)) leaves += cells.filter((id) => id === LEAVES).length;
    assert.equal(leaves, 71);
  });

  test('no tree on grass beside water, on sand, or above the readable height', () => {
    // [column, its height, a neighbour generated first]: a height-16 column
    // beside a shore column, a shore column, a column of height 32.
    const cases = [[[33, 90], 16, [34, 90]], [[100, -50], 15], [[-116, 157], 32]];
    for (const [[x, z], h, before] of cases) {
      const gen = generator({ trees: () => 0 });
      if (before) genCol(gen, ...before);
      genCol(gen, x, z);
      assert.equal(columnHeight(gen, x, z), h);
      const trees = storeChunks(gen.store).filter(([, cells]) => cells.includes(LOG) || cells.includes(LEAVES));
      assert.equal(trees.length, 0, `column ${x},${z}`);
    }
  });

  test('a draw put in place of the seeded one after a chunk was made is asked for every column that may have a tree', () => {
    const gen = generator({ trees: null, random: () => 0.5 });
    genChunk(gen, 0, 0);
    gen.treeDraw = () => 0;
    genChunk(gen, 1, 0);
    for (let x = 16; x < 32; x++) {
      for (let z = 0; z < 16; z++) {
        const h = columnHeight(gen, x, z);
        const besideSea = [[1, 0], [-1, 0], [0, 1], [0, -1]].some(([dx, dz]) => columnHeight(gen, x + dx, z + dz) <= 15);
        if (h < 31 && (h > 16 || (h === 16 && !besideSea))) assert.equal(gen.store.idAt(x, h + 1, z), LOG, `column ${x},${z}`);
      }
    }
  });

  test('a chunk generated at once, made here or by a column job, equals its columns written one block at a time', () => {
    const PACK = 'pack';
    // [case, terrain, seed, chunks, tree seed draw, blocks written before]
    const cases = [
      ['trees across chunk borders, columns up to 32, sea', { treeChance: 0.2 }, 0, [[-8, 9], [-8, 10], [-7, 9], [-13, -7]], 0.7, []],
      ['columns whose tops reach y = 31 and above', { baseHeight: 26, heightScale: 5, treeChance: 0 }, 0, [[0, 0], [1, 0], [0, 1]], 0, []],
      ['steep land: crowns reaching into later columns below their tops', { baseHeight: 50, heightScale: 30, treeChance: 0.3 }, 0, [[-1, -3], [-1, -4]], 0.3, []],
      ['crowded trees: every column that may have one', { treeChance: 1 }, 0, [[0, 0], [1, 0], [0, 1]], 0, []],
      ['a column of height 16 beside the sea of a chunk generated before', { treeChance: 1 }, 0, [[-5, 2], [-6, 2]], 0, []],
      ['water written before the chunk beside a column of height 16', { treeChance: 1 }, 12345, [[0, 0]], 0, [[9, 16, 8, WATER]]],
      ['cells players wrote: tops broken, blocks where trunks and crowns go, above y = 31', { treeChance: 0.2 }, 0, [[-8, 9], [-8, 10]], 0.7, playersCells()],
      ['a player\'s water, on the plain way, and a cell kept at y = 0', { treeChance: 1 }, 12345, [[0, 0]], 0, [[9, 16, 8, WATER, false], [0, 0, 0, GLASS, true]]],
      ['steep land: kept cells where crowns reach into later columns', { baseHeight: 50, heightScale: 30, treeChance: 0.3 }, 0, [[-1, -3]], 0.3, steepCells()],
      // PACK: every plain chunk made so far packed, as out of sight.
      ['crowns reaching into packed chunks, kept cells among them', { treeChance: 0.2 }, 0, [[-8, 9], PACK, [-7, 9], [-8, 10], [-9, 8]], 0.7,
        [[-113, 33, 150, 0, true], [-126, 32, 160, GLASS, false], [-113, 30, 150, 0, true], [-114, 31, 151, GLASS, false], [-113, 29, 147, 0, false]]],
    ];
    for (const [name, overrides, seed, chunks, treeSeedDraw, before, byJob] of cases.flatMap((c) => [[...c, false], [...c, true]])) {
      const terrain = { ...TERRAIN, ...overrides };
      const fast = generator({ seed, random: () => treeSeedDraw, terrain, trees: null });
      const slow = createChunkStore();
      for (const store of [fast.store, slow]) {
        for (const cell of before) writeBefore(store, cell);
        store.toBuild.clear();
      }
      // A job has only the column tables, and its answer crosses to the page.
      const job = columnTables(structuredClone({ dims: fast.store.dims, ids: terrainIds(fast.store.registry), seed, terrain, treeSeed: treeSeedOf(fast) }));
      for (const chunk of chunks) {
        if (chunk === PACK) [...fast.store.world.keys()].forEach((k) => fast.store.pack(k));
        else genChunk(fast, chunk[0], chunk[1], byJob ? structuredClone(makeColumn(job, chunk[0], chunk[1])) : undefined);
      }
      for (const [cx, cz] of chunks.filter((chunk) => chunk !== PACK)) {
        for (let lx = 0; lx < 16; lx++) for (let lz = 0; lz < 16; lz++) referenceGenCol(slow, seed, fast.treeDraw, terrain, cx * 16 + lx, cz * 16 + lz);
      }
      const queued = (store) => [...store.toBuild].map(keyText).sort();
      assert.deepEqual(queued(fast.store), queued(slow), name);
      assert.deepEqual(storeChunks(fast.store), storeChunks(slow), name);
      if (terrain.treeChance > 0) assert.ok(storeChunks(slow).some(([, cells]) => cells.includes(LEAVES)), name);
      for (const [x, y, z, id, received] of before) if (received !== undefined) assert.equal(cellAt(fast.store, x, y, z), id, name);
    }
  });

  test('a column\'s trees do not depend on the order columns are made in, nor on the thread', () => {
    const terrain = { ...TERRAIN, treeChance: 0.2 };
    const chunks = [[-8, 9], [-8, 10], [-7, 9], [-7, 10], [-9, 9]];
    const made = (order, byJob) => {
      const gen = generator({ seed: 0, random: () => 0.4, terrain, trees: null });
      const job = columnTables({ dims: gen.store.dims, ids: terrainIds(gen.store.registry), seed: 0, terrain, treeSeed: treeSeedOf(gen) });
      for (const [cx, cz] of order) genChunk(gen, cx, cz, byJob ? makeColumn(job, cx, cz) : undefined);
      return storeChunks(gen.store);
    };
    const first = made(chunks, false);
    assert.ok(first.some(([, cells]) => cells.includes(LOG)));
    assert.deepEqual(made([...chunks].reverse(), true), first);
    assert.deepEqual(made([chunks[2], chunks[0], chunks[4], chunks[1], chunks[3]], false), first);
  });
});

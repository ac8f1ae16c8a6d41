// Terrain generation: the height noise, terrain columns with their trees, and
// the height of a column. The land follows from the seed alone; trees come
// from the page's unseeded random source.
import { packKey } from './chunks.js';

export const TERRAIN = Object.freeze({
  baseHeight: 18,
  heightScale: 10,
  seaLevel: 16,
  // Columns this high or lower become shore or sea bed.
  shoreHeight: 15,
  treeChance: 0.035,
  trunkHeight: 4,
  // Leaves at dx, dz in [-crownRadius, crownRadius] and dy in [crownFrom,
  // crownTo] above the grass, where |dx| + |dz| + dy < crownLimit.
  crownRadius: 2,
  crownFrom: 3,
  crownTo: 5,
  crownLimit: 9,
});

// The three waves of the height noise; genChunk keeps them in per-chunk
// tables, so they are written once here and used by both.
const waveX = (x, seed) => Math.sin((x + seed) * 0.045);
const waveZ = (z, seed) => Math.cos((z - seed) * 0.041);
const waveXZ = (s) => Math.sin(s * 0.03);
const noise = (a, b, c) => (a + b) * 0.5 + c * 0.5;

export function n2(x, z, seed) {
  return noise(waveX(x, seed), waveZ(z, seed), waveXZ(x + z));
}

// World records hold an integer or null; anything else (a hand-edited
// record) generates as seed 0 rather than as text glued into the arithmetic.
export function terrainSeed(seed) {
  return typeof seed === 'number' && Number.isFinite(seed) ? seed : 0;
}

// The cells of a tree in writing order, as dx, dy, dz, id from the top of
// its column, four numbers a cell: the trunk, then the crown, whose leaves
// replace the upper logs.
export function treeCells(terrain, ids) {
  const { trunkHeight, crownRadius: r, crownFrom, crownTo, crownLimit } = terrain;
  const cells = [];
  for (let dy = 1; dy <= trunkHeight; dy++) cells.push(0, dy, 0, ids.log);
  for (let dx = -r; dx <= r; dx++) {
    for (let dz = -r; dz <= r; dz++) {
      for (let dy = crownFrom; dy <= crownTo; dy++) {
        if (Math.abs(dx) + Math.abs(dz) + dy < crownLimit) cells.push(dx, dy, dz, ids.leaves);
      }
    }
  }
  return Int32Array.from(cells);
}

// The generator: the store it writes to, its constants as flat fields, and
// scratch tables reused from chunk to chunk (columnTables).
export function createTerrain(store, { seed = 0, random = Math.random, terrain = TERRAIN } = {}) {
  const gen = columnTables({ dims: store.dims, ids: terrainIds(store.registry), seed, terrain });
  return Object.assign(gen, { store, random, tree: treeCells(terrain, store.registry.BLOCK_ID) });
}

// The block ids the terrain writes: all a column job needs of the registry.
export function terrainIds(registry) {
  const { grass, dirt, stone, sand, water } = registry.BLOCK_ID;
  return { grass, dirt, stone, sand, water };
}

// What filling a chunk column takes, without a store: a column job has only
// this. The column tables are in layer order (index lz * W + lx) and say
// what each column fills: stone below dirtFrom, dirt below surfaceFrom, the
// surface id up to the height, water above it up to cover.
export function columnTables({ dims, ids, seed = 0, terrain = TERRAIN }) {
  const { CHW: W, CHH: H, CHD: D } = dims;
  const layer = W * D;
  return {
    terrain,
    seed: terrainSeed(seed),
    W, H, D,
    layer,
    ...ids,
    seaLevel: terrain.seaLevel,
    shoreHeight: terrain.shoreHeight,
    waveX: new Float64Array(W),
    waveZ: new Float64Array(D),
    waveXZ: new Float64Array(W + D - 1),
    height: new Int32Array(layer),
    dirtFrom: new Int32Array(layer),
    surfaceFrom: new Int32Array(layer),
    surface: new Uint8Array(layer),
    cover: new Int32Array(layer),
  };
}

export function columnHeight(gen, wx, wz) {
  return gen.terrain.baseHeight + Math.floor(gen.terrain.heightScale * n2(wx, wz, gen.seed));
}

// One terrain column and perhaps its tree, one block at a time.
export function genCol(gen, wx, wz) {
  const h = columnHeight(gen, wx, wz);
  const { writeBlock, idAt } = gen.store;
  for (let y = 0; y <= h; y++) writeBlock(wx, y, wz, y === h ? gen.grass : y >= h - 2 ? gen.dirt : gen.stone);
  if (h <= gen.shoreHeight) {
    writeBlock(wx, h, wz, gen.sand);
    writeBlock(wx, h - 1, wz, gen.sand);
    for (let y = h + 1; y <= gen.seaLevel; y++) writeBlock(wx, y, wz, gen.water);
  }
  const water = (x, z) => idAt(x, h, z) === gen.water;
  if (idAt(wx, h, wz) !== gen.grass || water(wx + 1, wz) || water(wx - 1, wz) || water(wx, wz + 1) || water(wx, wz - 1)) return;
  if (gen.random() < gen.terrain.treeChance) gen.store.writePattern(wx, h, wz, gen.tree);
}

// The 256 columns of chunk column (cx, cz) with genCol's result, in its
// order: local x outer, local z inner. filled: the chunk's cells as
// fillColumns leaves a fresh array (a column job's result), or null to fill
// them here. Cells players wrote keep what the store holds (the store's
// writes skip them; the bulk fill puts them back before any tree test reads
// them), and the store is told the column is generated.
export function genChunk(gen, cx, cz, filled = null) {
  const { store } = gen;
  const k = packKey(cx, 0, cz);
  const existed = store.hasChunk(k);
  const fits = measureColumns(gen, cx, cz);
  const data = fits && filled && !existed ? store.adoptChunk(k, filled) : store.chunkAt(cx, 0, cz);
  // Water already in the array (an edit, the water step) could stop a tree
  // beside a column that is not generated yet; such rare chunks take the
  // plain way.
  const inBulk = fits && !(existed && data.includes(gen.water));
  if (!inBulk) {
    for (let lx = 0; lx < gen.W; lx++) for (let lz = 0; lz < gen.D; lz++) genCol(gen, cx * gen.W + lx, cz * gen.D + lz);
  } else {
    // An adopted array belongs to a chunk that did not exist: no cell of it
    // was written by anyone.
    if (data !== filled) fillKeeping(gen, data, cx, cz);
    finishColumns(gen, data, cx, cz);
    store.touch(k);
  }
  store.columnGenerated(cx, cz);
}

// fillColumns, with the kept cells of the chunk as they were.
function fillKeeping(gen, data, cx, cz) {
  const kept = [];
  for (const cell of gen.store.edits.cellsOf(cx, cz)) if (cell < data.length) kept.push(cell, data[cell]);
  fillColumns(gen, data);
  for (let c = 0; c < kept.length; c += 2) data[kept[c]] = kept[c + 1];
}

// The column job: chunk column (cx, cz)'s cells as fillColumns leaves a
// fresh array, or null when the bulk fill does not cover it. gen: from
// columnTables, or a whole generator.
export function fillChunk(gen, cx, cz) {
  if (!measureColumns(gen, cx, cz)) return null;
  const data = new Uint8Array(gen.W * gen.H * gen.D);
  fillColumns(gen, data);
  return data;
}

// The column tables of a chunk column; false when some column reaches below
// the world or the sea above it, which the bulk fill does not cover.
function measureColumns(gen, cx, cz) {
  const { W, D, seed, waveX: wavesX, waveZ: wavesZ, waveXZ: wavesXZ, height, dirtFrom, surfaceFrom, surface, cover } = gen;
  const { baseHeight, heightScale } = gen.terrain;
  const x0 = cx * W;
  const z0 = cz * D;
  for (let lx = 0; lx < W; lx++) wavesX[lx] = waveX(x0 + lx, seed);
  for (let lz = 0; lz < D; lz++) wavesZ[lz] = waveZ(z0 + lz, seed);
  for (let s = 0; s < W + D - 1; s++) wavesXZ[s] = waveXZ(x0 + z0 + s);
  let fits = gen.seaLevel < gen.H;
  for (let lz = 0; lz < D; lz++) {
    for (let lx = 0; lx < W; lx++) {
      const i = lz * W + lx;
      const h = baseHeight + Math.floor(heightScale * noise(wavesX[lx], wavesZ[lz], wavesXZ[lx + lz]));
      const shore = h <= gen.shoreHeight;
      height[i] = h;
      dirtFrom[i] = h - 2;
      surfaceFrom[i] = shore ? h - 1 : h;
      surface[i] = shore ? gen.sand : gen.grass;
      cover[i] = shore ? Math.max(h, gen.seaLevel) : h;
      if (h < 1 || (shore && h >= gen.H)) fits = false;
    }
  }
  return fits;
}

// What column i holds at height y after its fill. Every field is read on
// every call, so the optimized code never meets one it has not seen.
function fillValue(gen, i, y) {
  const { stone, dirt, water, dirtFrom, surfaceFrom, height, surface } = gen;
  if (y < dirtFrom[i]) return stone;
  if (y < surfaceFrom[i]) return dirt;
  return y <= height[i] ? surface[i] : water;
}

// Every column's cells inside the chunk: the layers that are stone in every
// column in one go (a layer is 256 consecutive bytes), then each column's
// runs of stone, dirt, surface and water. Plain loops without calls: a
// world start runs this before the engine has optimized it.
function fillColumns(gen, data) {
  const { layer, cover, dirtFrom, surfaceFrom, height, surface, stone, dirt, water } = gen;
  let stoneTop = gen.H;
  for (let i = 0; i < layer; i++) stoneTop = Math.min(stoneTop, dirtFrom[i]);
  stoneTop = Math.max(0, stoneTop);
  data.fill(stone, 0, stoneTop * layer);
  for (let i = 0; i < layer; i++) {
    const end = Math.min(cover[i], gen.H - 1) + 1;
    let y = stoneTop;
    let j = y * layer + i;
    for (const to = Math.min(dirtFrom[i], end); y < to; y++, j += layer) data[j] = stone;
    for (const to = Math.min(surfaceFrom[i], end); y < to; y++, j += layer) data[j] = dirt;
    for (const to = Math.min(height[i] + 1, end), id = surface[i]; y < to; y++, j += layer) data[j] = id;
    for (; y < end; y++, j += layer) data[j] = water;
  }
}

// The rest of each column, in genCol's order: the chunks its writes queue,
// its blocks above the chunk, and its tree.
function finishColumns(gen, data, cx, cz) {
  const { W, H, D, height, cover, tree } = gen;
  const { toBuild, writeBlock, writePattern } = gen.store;
  const { own, west, east, north, south, below, above } = columnKeys(cx, cz);
  for (let lx = 0; lx < W; lx++) {
    for (let lz = 0; lz < D; lz++) {
      const i = lz * W + lx;
      const h = height[i];
      const wx = cx * W + lx;
      const wz = cz * D + lz;
      // The first write of a column (at y = 0) queues these; inside the
      // chunk they only repeat what its first column queued.
      if (lx === 0 || lx === W - 1 || lz === 0 || lz === D - 1) {
        toBuild.add(own);
        if (lx === 0) toBuild.add(west);
        if (lx === W - 1) toBuild.add(east);
        if (lz === 0) toBuild.add(north);
        if (lz === D - 1) toBuild.add(south);
        toBuild.add(below);
      }
      if (cover[i] >= H - 1) toBuild.add(above);
      for (let y = H; y <= h; y++) writeBlock(wx, y, wz, fillValue(gen, i, y));
      if (hasTree(gen, data, wx, wz, lx, lz, h)) {
        writePattern(wx, h, wz, tree);
        refillLater(gen, data, cx, cz, lx * D + lz, wx, wz, h);
      }
    }
  }
}

// Keys of the chunks that writes into chunk column (cx, cz) can queue.
function columnKeys(cx, cz) {
  return {
    own: packKey(cx, 0, cz),
    west: packKey(cx - 1, 0, cz),
    east: packKey(cx + 1, 0, cz),
    north: packKey(cx, 0, cz - 1),
    south: packKey(cx, 0, cz + 1),
    below: packKey(cx, -1, cz),
    above: packKey(cx, 1, cz),
  };
}

// genCol's tree test inside a filled chunk. The columns after this one
// (x + 1, z + 1 inside the chunk) are not generated yet in genCol's order:
// the chunk held no water before, and trees write none, so they read as
// something else than water there.
function hasTree(gen, data, wx, wz, lx, lz, h) {
  const { W, D, water } = gen;
  if (h < 0 || h >= gen.H) return false;
  const i = h * gen.layer + lz * W + lx;
  if (data[i] !== gen.grass) return false;
  const { idAt } = gen.store;
  if (lx === W - 1 && idAt(wx + 1, h, wz) === water) return false;
  if ((lx > 0 ? data[i - 1] : idAt(wx - 1, h, wz)) === water) return false;
  if (lz === D - 1 && idAt(wx, h, wz + 1) === water) return false;
  if ((lz > 0 ? data[i - W] : idAt(wx, h, wz - 1)) === water) return false;
  return gen.random() < gen.terrain.treeChance;
}

// In genCol's order a column's fill writes over the cells of a tree grown
// before it; a tree's cells in later columns of its chunk, up to what those
// columns fill, get their fill back, but for the kept cells, which the tree
// did not write.
function refillLater(gen, data, cx, cz, order, wx, wz, h) {
  const { tree, W, D, cover } = gen;
  const { edits } = gen.store;
  for (let c = 0; c < tree.length; c += 4) {
    const lx = wx + tree[c] - cx * W;
    const y = h + tree[c + 1];
    const lz = wz + tree[c + 2] - cz * D;
    if (lx < 0 || lx >= W || lz < 0 || lz >= D || lx * D + lz <= order) continue;
    const i = lz * W + lx;
    const cell = y * gen.layer + i;
    if (y < gen.H && y <= cover[i] && !edits.isKept(cx, cz, cell)) data[cell] = fillValue(gen, i, y);
  }
}

// Highest non-air cell of the readable height; 0 when the column is air.
export function heightAt(gen, wx, wz) {
  for (let y = gen.H - 1; y >= 0; y--) if (gen.store.idAt(wx, y, wz) !== 0) return y;
  return 0;
}

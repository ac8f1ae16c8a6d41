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
// scratch tables reused from chunk to chunk.
export function createTerrain(store, { seed = 0, random = Math.random, terrain = TERRAIN } = {}) {
  const { CHW: W, CHH: H, CHD: D } = store.dims;
  const ids = store.registry.BLOCK_ID;
  return {
    store,
    terrain,
    random,
    seed: terrainSeed(seed),
    W, H, D,
    layer: W * D,
    grass: ids.grass,
    dirt: ids.dirt,
    stone: ids.stone,
    sand: ids.sand,
    water: ids.water,
    seaLevel: terrain.seaLevel,
    shoreHeight: terrain.shoreHeight,
    tree: treeCells(terrain, ids),
    waveX: new Float64Array(W),
    waveZ: new Float64Array(D),
    waveXZ: new Float64Array(W + D - 1),
    heights: new Int32Array(W * D),
  };
}

export function columnHeight(gen, wx, wz) {
  return gen.terrain.baseHeight + Math.floor(gen.terrain.heightScale * n2(wx, wz, gen.seed));
}

// One terrain column and perhaps its tree.
export function genCol(gen, wx, wz) {
  const cx = Math.floor(wx / gen.W);
  const cz = Math.floor(wz / gen.D);
  const data = gen.store.chunkAt(cx, 0, cz);
  genColumn(gen, data, columnKeys(cx, cz), wx, wz, wx - cx * gen.W, wz - cz * gen.D, columnHeight(gen, wx, wz), 0);
  gen.store.touch(packKey(cx, 0, cz));
}

// The 256 columns of chunk column (cx, cz) with genCol's result, in its
// order: local x outer, local z inner. The layers that are stone in every
// column are filled whole first (a layer is 256 consecutive bytes); no tree
// of this chunk reaches down to them, so the column order does not matter
// there.
export function genChunk(gen, cx, cz) {
  const { W, D, seed, heights, waveX: wavesX, waveZ: wavesZ, waveXZ: wavesXZ } = gen;
  const x0 = cx * W;
  const z0 = cz * D;
  for (let lx = 0; lx < W; lx++) wavesX[lx] = waveX(x0 + lx, seed);
  for (let lz = 0; lz < D; lz++) wavesZ[lz] = waveZ(z0 + lz, seed);
  for (let s = 0; s < W + D - 1; s++) wavesXZ[s] = waveXZ(x0 + z0 + s);
  const { baseHeight, heightScale } = gen.terrain;
  let lowest = Infinity;
  for (let lx = 0; lx < W; lx++) {
    for (let lz = 0; lz < D; lz++) {
      const h = baseHeight + Math.floor(heightScale * noise(wavesX[lx], wavesZ[lz], wavesXZ[lx + lz]));
      heights[lx * D + lz] = h;
      if (h < lowest) lowest = h;
    }
  }
  const data = gen.store.chunkAt(cx, 0, cz);
  const stoneFrom = Math.max(0, Math.min(lowest - 2, gen.H));
  data.fill(gen.stone, 0, stoneFrom * gen.layer);
  const keys = columnKeys(cx, cz);
  for (let lx = 0; lx < W; lx++) {
    for (let lz = 0; lz < D; lz++) genColumn(gen, data, keys, x0 + lx, z0 + lz, lx, lz, heights[lx * D + lz], stoneFrom);
  }
  gen.store.touch(keys.own);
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

// Cells below stoneFrom already hold the column's stone.
function genColumn(gen, data, keys, wx, wz, lx, lz, h, stoneFrom) {
  if (h >= 1 && h < gen.H && gen.seaLevel < gen.H) fillInLayer(gen, data, keys, lx, lz, h, stoneFrom);
  else writeColumn(gen, wx, wz, h);
  if (hasTree(gen, data, wx, wz, lx, lz, h)) growTree(gen, wx, wz, h);
}

// The column's blocks, written one by one as the rules state them. Used
// where the column leaves the readable layer; fillInLayer must match it.
export function writeColumn(gen, wx, wz, h) {
  const { writeBlock } = gen.store;
  for (let y = 0; y <= h; y++) writeBlock(wx, y, wz, y === h ? gen.grass : y >= h - 2 ? gen.dirt : gen.stone, true);
  if (h > gen.shoreHeight) return;
  writeBlock(wx, h, wz, gen.sand, true);
  writeBlock(wx, h - 1, wz, gen.sand, true);
  for (let y = h + 1; y <= gen.seaLevel; y++) writeBlock(wx, y, wz, gen.water, true);
}

// writeColumn's result for a column inside the layer cy = 0: the bytes go
// straight into the array, and the chunks are queued as the column's first
// write (at y = 0) would queue them; the later writes only repeat those
// keys, except one into the top row, which adds the layer above.
function fillInLayer(gen, data, keys, lx, lz, h, stoneFrom) {
  const { layer } = gen;
  const base = lz * gen.W + lx;
  const shore = h <= gen.shoreHeight;
  const dirtFrom = Math.max(0, h - 2);
  for (let i = base + stoneFrom * layer, end = base + dirtFrom * layer; i < end; i += layer) data[i] = gen.stone;
  for (let i = base + dirtFrom * layer, end = base + h * layer; i < end; i += layer) data[i] = gen.dirt;
  data[base + h * layer] = shore ? gen.sand : gen.grass;
  if (shore) {
    data[base + (h - 1) * layer] = gen.sand;
    for (let i = base + (h + 1) * layer, end = base + gen.seaLevel * layer; i <= end; i += layer) data[i] = gen.water;
  }
  const { toBuild } = gen.store;
  toBuild.add(keys.own);
  if (lx === 0) toBuild.add(keys.west);
  if (lx === gen.W - 1) toBuild.add(keys.east);
  if (lz === 0) toBuild.add(keys.north);
  if (lz === gen.D - 1) toBuild.add(keys.south);
  toBuild.add(keys.below);
  if ((shore ? Math.max(h, gen.seaLevel) : h) === gen.H - 1) toBuild.add(keys.above);
}

// Grass on top and no water beside it at that height (as the store stands
// now), then the random draw. Cells inside this chunk are read directly.
function hasTree(gen, data, wx, wz, lx, lz, h) {
  const { W, D, water } = gen;
  if (h < 0 || h >= gen.H) return false;
  const i = h * gen.layer + lz * W + lx;
  if (data[i] !== gen.grass) return false;
  const { idAt } = gen.store;
  if ((lx < W - 1 ? data[i + 1] : idAt(wx + 1, h, wz)) === water) return false;
  if ((lx > 0 ? data[i - 1] : idAt(wx - 1, h, wz)) === water) return false;
  if ((lz < D - 1 ? data[i + W] : idAt(wx, h, wz + 1)) === water) return false;
  if ((lz > 0 ? data[i - W] : idAt(wx, h, wz - 1)) === water) return false;
  return gen.random() < gen.terrain.treeChance;
}

function growTree(gen, wx, wz, h) {
  gen.store.writePattern(wx, h, wz, gen.tree);
}

// Highest non-air cell of the readable height; 0 when the column is air.
export function heightAt(gen, wx, wz) {
  for (let y = gen.H - 1; y >= 0; y--) if (gen.store.idAt(wx, y, wz) !== 0) return y;
  return 0;
}

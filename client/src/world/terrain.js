// Terrain generation: the height noise, terrain columns with their trees, and
// the height of a column. The land follows from the seed alone. Trees follow
// from a tree seed that the page draws from its unseeded random source when
// the world starts, mixed with each column's place: they differ at every
// start and between players, and a column's trees are the same whichever
// thread makes it and in whatever order the columns come.
import { takeColumn } from './column-merge.js';
import { addCell, beginRuns, createRuns, takeRuns } from './column-runs.js';
import { SIDES } from './sides.js';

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
// its column, four numbers a cell: the trunk below the crown, then the crown.
export function treeCells(terrain, ids) {
  const { trunkHeight, crownRadius: r, crownFrom, crownTo, crownLimit } = terrain;
  const inCrown = (dx, dy, dz) => dy >= crownFrom && dy <= crownTo && Math.abs(dx) + Math.abs(dz) + dy < crownLimit;
  const cells = [];
  for (let dy = 1; dy <= trunkHeight; dy++) if (!inCrown(0, dy, 0)) cells.push(0, dy, 0, ids.log);
  for (let dx = -r; dx <= r; dx++) {
    for (let dz = -r; dz <= r; dz++) {
      for (let dy = crownFrom; dy <= crownTo; dy++) if (inCrown(dx, dy, dz)) cells.push(dx, dy, dz, ids.leaves);
    }
  }
  return Int32Array.from(cells);
}

// Whether a tree's cell of id `id` grows into a cell that holds `prev`: into
// air, and a trunk also through leaves. Land, water, other trunks and cells
// players wrote stop it, so the same cells end up as wood, leaves or land
// whatever order the columns and their trees are made in. Every comparison
// is made on every call: a trunk meets leaves first late in a world start,
// and a comparison first made then would throw the optimized code away.
const growsInto = ({ log, leaves }) => (prev, id) => (prev === 0) | ((id === log) & (prev === leaves));

// A column's tree draw in [0, 1): the tree seed and the column's place, mixed
// (32-bit integer hashing; far coordinates wrap, which only reshuffles).
export function treeDraw(treeSeed, wx, wz) {
  let h = Math.imul(wx | 0, 0x27d4eb2d) ^ Math.imul(wz | 0, 0x165667b1) ^ treeSeed;
  h = Math.imul(h ^ (h >>> 15), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return ((h ^ (h >>> 16)) >>> 0) / 2 ** 32;
}

// The generator: the store it writes to, its constants as flat fields, and
// scratch tables reused from chunk to chunk (columnTables). random: the
// page's source, drawn once for the tree seed (treeSeedOf); trees(wx, wz):
// a test's own tree draw, for worlds made in place only.
export function createTerrain(store, { seed = 0, random = Math.random, terrain = TERRAIN, trees = null } = {}) {
  const gen = columnTables({ dims: store.dims, ids: terrainIds(store.registry), seed, terrain, treeSeed: null });
  gen.treeDraw = trees ?? ((wx, wz) => treeDraw(treeSeedOf(gen), wx, wz));
  gen.seededDraw = trees ? null : gen.treeDraw;
  return Object.assign(gen, { store, random });
}

// The world's tree seed, drawn from the page's source when trees are first
// needed (the spawn), not when the world is made: the page's set-up between
// the two draws numbers of its own (three.js takes one for every object).
export function treeSeedOf(gen) {
  gen.treeSeed ??= Math.floor(gen.random() * 2 ** 32) | 0;
  return gen.treeSeed;
}

// The block ids the terrain writes: all a column job needs of the registry.
export function terrainIds(registry) {
  const { grass, dirt, stone, sand, water, log, leaves } = registry.BLOCK_ID;
  return { grass, dirt, stone, sand, water, log, leaves };
}

// What making a chunk column takes, without a store: a column job has only
// this. The column tables are in layer order (index lz * W + lx); a column
// of height h holds stone below h - 2, dirt up to its surface (h, or h - 1 on
// a shore), the surface id up to h and, on a shore, water above it up to the
// sea's level.
export function columnTables({ dims, ids, seed = 0, terrain = TERRAIN, treeSeed = null }) {
  const { CHW: W, CHH: H, CHD: D } = dims;
  const layer = W * D;
  const seededDraw = (wx, wz) => treeDraw(treeSeed, wx, wz);
  return {
    terrain,
    seed: terrainSeed(seed),
    treeSeed,
    treeDraw: seededDraw,
    // treeDraw as made here, until a test puts another in its place: the
    // column job then draws a whole chunk's trees in one loop.
    seededDraw,
    draws: new Float64Array(layer),
    // The columns a column job looks at for land above it and trees.
    picked: new Int32Array(layer),
    pickedCount: 0,
    tree: treeCells(terrain, ids),
    grows: growsInto(ids),
    W, H, D,
    layer,
    ...ids,
    seaLevel: terrain.seaLevel,
    shoreHeight: terrain.shoreHeight,
    waveX: new Float64Array(W),
    waveZ: new Float64Array(D),
    waveXZ: new Float64Array(W + D - 1),
    height: new Int32Array(layer),
    // The lowest height in the chunk column.
    lowest: 0,
    // The land above the chunk and the tree cells beyond it (column-runs.js).
    tops: createRuns(dims),
    spill: createRuns(dims),
  };
}

// The height formula: a column's height from its noise.
const heightFrom = (terrain, noiseValue) => terrain.baseHeight + Math.floor(terrain.heightScale * noiseValue);

export function columnHeight(gen, wx, wz) {
  return heightFrom(gen.terrain, n2(wx, wz, gen.seed));
}

// One terrain column and perhaps its tree, one block at a time.
export function genCol(gen, wx, wz) {
  const h = columnHeight(gen, wx, wz);
  const { writeBlock } = gen.store;
  for (let y = 0; y <= h; y++) writeBlock(wx, y, wz, y === h ? gen.grass : y >= h - 2 ? gen.dirt : gen.stone);
  if (h <= gen.shoreHeight) {
    writeBlock(wx, h, wz, gen.sand);
    writeBlock(wx, h - 1, wz, gen.sand);
    for (let y = h + 1; y <= gen.seaLevel; y++) writeBlock(wx, y, wz, gen.water);
  }
  if (hasTree(gen, wx, wz, h, (x, z) => columnHeight(gen, x, z))) gen.store.writePattern(wx, h, wz, gen.tree, gen.grows);
}

// The tree test, on the land alone (so that neither the order of making nor
// the thread matters): grass on top within the readable height, no sea
// beside it at that height, and the column's draw. heightOf(x, z): a
// neighbour's height.
function hasTree(gen, wx, wz, h, heightOf) {
  return treeGround(gen, wx, wz, h, heightOf) && gen.treeDraw(wx, wz) < gen.terrain.treeChance;
}

// The land's part of the tree test.
function treeGround(gen, wx, wz, h, heightOf) {
  if (h <= gen.shoreHeight || h >= gen.H) return false;
  if (h <= gen.seaLevel) {
    for (let s = 0; s < SIDES.length; s += 2) {
      const n = heightOf(wx + SIDES[s], wz + SIDES[s + 1]);
      if (n <= gen.shoreHeight && n < h) return false;
    }
  }
  return true;
}

// Chunk column (cx, cz) made on the page: its column job's answer `made`
// (undefined: made here; null: the bulk fill does not cover it, and it is
// made one block at a time), taken into the store (column-merge.js). The
// store is told the column is made.
export function genChunk(gen, cx, cz, made = undefined) {
  const column = made === undefined ? makeColumn(gen, cx, cz) : made;
  if (column === null) {
    for (let lx = 0; lx < gen.W; lx++) for (let lz = 0; lz < gen.D; lz++) genCol(gen, cx * gen.W + lx, cz * gen.D + lz);
  } else {
    takeColumn(gen.store, cx, cz, column, gen.grows);
  }
  gen.store.columnGenerated(cx, cz);
}

// The column job: chunk column (cx, cz)'s cells with its trees grown inside
// the chunk, the land above the chunk (`tops`) and the tree cells beyond it
// (`spill`), as runs of cells by chunk (column-runs.js), and the highest y
// any of its writes reached (`reach`). Null when the bulk fill does not
// cover the column. gen: from columnTables, or a whole generator.
export function makeColumn(gen, cx, cz) {
  if (!measureColumns(gen, cx, cz)) return null;
  const cells = new Uint8Array(gen.W * gen.H * gen.D);
  fillColumns(gen, cells);
  beginRuns(gen.tops, cx, cz);
  beginRuns(gen.spill, cx, cz);
  // The seeded draws are known before the land is looked at; another draw
  // (a test's) is asked in the order the tree test asks it.
  const seeded = gen.treeDraw === gen.seededDraw;
  if (seeded) seededDraws(gen, cx, cz);
  const reach = growColumns(gen, cells, cx, cz, seeded);
  return { cells, tops: takeRuns(gen.tops, null), spill: takeRuns(gen.spill, gen.grows), reach };
}

// Each column's land above the chunk, and its tree; returns the highest y
// a write reached. The few columns that may have either are picked out by
// a small loop, which the engine optimizes early in a world start; the
// rest of the work is done for those alone, in the same order.
function growColumns(gen, cells, cx, cz, seeded) {
  const { W, H, D, height, seaLevel, tops, picked } = gen;
  let reach = pickColumns(gen, seeded);
  for (let c = 0; c < gen.pickedCount; c++) {
    const i = picked[c];
    const lx = i % W;
    const lz = (i - lx) / W;
    const h = height[i];
    for (let y = H; y <= h; y++) addCell(tops, lx, y, lz, fillValue(gen, i, y));
    if (h >= H) continue;
    const wx = cx * W + lx;
    const wz = cz * D + lz;
    // Only a column at the sea's level asks its neighbours' heights.
    const heightOf = h <= seaLevel ? neighbourHeight(gen, cx, cz) : null;
    if (seeded ? treeGround(gen, wx, wz, h, heightOf) : hasTree(gen, wx, wz, h, heightOf)) {
      const top = growTree(gen, cells, cx, cz, wx, h, wz);
      if (top > reach) reach = top;
    }
  }
  return reach;
}

// Notes in gen.picked, in column order (x outer, z inner), the columns that
// reach above the chunk or may grow a tree (a seeded draw under the chance,
// any draw of another kind); returns the highest y the land and sea fill.
function pickColumns(gen, seeded) {
  const { W, H, D, height, seaLevel, shoreHeight, draws, picked } = gen;
  const chance = gen.terrain.treeChance;
  let reach = 0;
  let count = 0;
  for (let lx = 0; lx < W; lx++) {
    for (let lz = 0; lz < D; lz++) {
      const i = lz * W + lx;
      const h = height[i];
      const cover = h <= shoreHeight && h < seaLevel ? seaLevel : h;
      if (cover > reach) reach = cover;
      if (h >= H || (h > shoreHeight && (!seeded || draws[i] < chance))) picked[count++] = i;
    }
  }
  gen.pickedCount = count;
  return reach;
}

// The seeded tree draws of chunk column (cx, cz)'s columns into gen.draws.
// A column job's tables hold their tree seed; a generator draws its own.
function seededDraws(gen, cx, cz) {
  const { W, D, draws } = gen;
  const seed = gen.random === undefined ? gen.treeSeed : treeSeedOf(gen);
  for (let lz = 0; lz < D; lz++) {
    for (let lx = 0; lx < W; lx++) draws[lz * W + lx] = treeDraw(seed, cx * W + lx, cz * D + lz);
  }
}

// A column's height, from the chunk's table inside chunk column (cx, cz).
function neighbourHeight(gen, cx, cz) {
  const { W, D, height } = gen;
  return (x, z) => {
    const lx = x - cx * W;
    const lz = z - cz * D;
    return lx >= 0 && lx < W && lz >= 0 && lz < D ? height[lz * W + lx] : columnHeight(gen, x, z);
  };
}

// A tree at (wx, h, wz): its cells inside the chunk grown into `cells`, the
// rest added to the spill. Returns the highest y it reached.
function growTree(gen, cells, cx, cz, wx, h, wz) {
  const { tree, W, H, D, grows, spill } = gen;
  for (let c = 0; c < tree.length; c += 4) {
    const y = h + tree[c + 1];
    const id = tree[c + 3];
    const lx = wx + tree[c] - cx * W;
    const lz = wz + tree[c + 2] - cz * D;
    if (lx < 0 || lx >= W || lz < 0 || lz >= D || y >= H) {
      addCell(spill, lx, y, lz, id);
      continue;
    }
    const j = (y * D + lz) * W + lx;
    if (grows(cells[j], id)) cells[j] = id;
  }
  return h + gen.terrain.crownTo;
}

// The column tables of a chunk column; false when some column reaches below
// the world or the sea above it, which the bulk fill does not cover.
function measureColumns(gen, cx, cz) {
  const { W, D, H, seed, terrain, shoreHeight, waveX: wavesX, waveZ: wavesZ, waveXZ: wavesXZ, height } = gen;
  const x0 = cx * W;
  const z0 = cz * D;
  for (let lx = 0; lx < W; lx++) wavesX[lx] = waveX(x0 + lx, seed);
  for (let lz = 0; lz < D; lz++) wavesZ[lz] = waveZ(z0 + lz, seed);
  for (let s = 0; s < W + D - 1; s++) wavesXZ[s] = waveXZ(x0 + z0 + s);
  let fits = gen.seaLevel < H;
  let lowest = Infinity;
  for (let lz = 0; lz < D; lz++) {
    for (let lx = 0; lx < W; lx++) {
      const h = heightFrom(terrain, noise(wavesX[lx], wavesZ[lz], wavesXZ[lx + lz]));
      height[lz * W + lx] = h;
      if (h < lowest) lowest = h;
      if (h < 1 || (h <= shoreHeight && h >= H)) fits = false;
    }
  }
  gen.lowest = lowest;
  return fits;
}

// What column i holds at height y after its fill. Every field is read on
// every call, so the optimized code never meets one it has not seen.
function fillValue(gen, i, y) {
  const { stone, dirt, water, sand, grass, shoreHeight, height } = gen;
  const h = height[i];
  const shore = h <= shoreHeight;
  if (y < h - 2) return stone;
  if (y < (shore ? h - 1 : h)) return dirt;
  if (y > h) return water;
  return shore ? sand : grass;
}

// Every column's cells inside the chunk: the layers that are stone in every
// column in one go (a layer is 256 consecutive bytes), then each column's
// runs of stone, dirt, surface and water. Plain loops without calls: a
// world start runs this before the engine has optimized it.
function fillColumns(gen, data) {
  const { layer, height, shoreHeight, seaLevel, H, stone, dirt, sand, grass, water } = gen;
  const stoneTop = Math.min(H, Math.max(0, gen.lowest - 2));
  data.fill(stone, 0, stoneTop * layer);
  for (let i = 0; i < layer; i++) {
    const h = height[i];
    const shore = h <= shoreHeight;
    const end = Math.min(shore && h < seaLevel ? seaLevel : h, H - 1) + 1;
    let y = stoneTop;
    let j = y * layer + i;
    for (const to = Math.min(h - 2, end); y < to; y++, j += layer) data[j] = stone;
    for (const to = Math.min(shore ? h - 1 : h, end); y < to; y++, j += layer) data[j] = dirt;
    for (const to = Math.min(h + 1, end), id = shore ? sand : grass; y < to; y++, j += layer) data[j] = id;
    for (; y < end; y++, j += layer) data[j] = water;
  }
}

// Highest non-air cell of the readable height; 0 when the column is air.
export function heightAt(gen, wx, wz) {
  for (let y = gen.H - 1; y >= 0; y--) if (gen.store.idAt(wx, y, wz) !== 0) return y;
  return 0;
}

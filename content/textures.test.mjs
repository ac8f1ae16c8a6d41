import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { buildTree } from './build-tree.mjs';

const SIZE = 32;

const GRID = {
  'brick.png': [168, 76, 62],
  'coal_ore.png': [110, 110, 110],
  'cobble.png': [112, 112, 112],
  'diamond_ore.png': [100, 180, 210],
  'emerald_ore.png': [60, 200, 120],
  'gold_ore.png': [220, 185, 70],
  'iron_ore.png': [184, 171, 148],
  'lapis_ore.png': [65, 100, 200],
  'planks_birch.png': [210, 190, 126],
  'planks_oak.png': [174, 138, 82],
  'planks_spruce.png': [120, 85, 55],
  'redstone_ore.png': [180, 70, 70],
  'sandstone.png': [216, 200, 150],
  'wood.png': [140, 102, 60],
};

const STRIPES = {
  'grass_side.png': { even: [50, 117, 31, 255], odd: [85, 152, 66, 255] },
  'lava.png': { even: [220, 85, 5, 255], odd: [255, 120, 40, 220] },
  'water.png': { even: [45, 85, 165, 255], odd: [80, 120, 200, 160] },
};

const NOISE = {
  'clay.png': [156, 173, 190, 255],
  'dirt.png': [126, 90, 62, 255],
  'grass_top.png': [92, 175, 72, 255],
  'gravel.png': [140, 138, 134, 255],
  'leaves.png': [72, 150, 72, 200],
  'mob_skeleton.png': [220, 220, 220, 255],
  'mob_slime.png': [80, 180, 80, 200],
  'mob_zombie.png': [90, 160, 90, 255],
  'quartz.png': [235, 230, 230, 255],
  'sand.png': [220, 210, 160, 255],
  'stone.png': [130, 130, 132, 255],
  'wool_blue.png': [50, 60, 190, 255],
  'wool_green.png': [60, 170, 60, 255],
  'wool_red.png': [200, 40, 40, 255],
  'wool_white.png': [235, 235, 235, 255],
};

const TRANSPARENT = [0, 0, 0, 0];
const CROSSHAIR = [210, 215, 225, 255];
const STICK = [160, 110, 60, 255];
const FLAME = [255, 220, 120, 255];
// Flame columns per row, inclusive.
const FLAME_ROWS = { 2: [15, 17], 3: [13, 19], 4: [13, 19], 5: [12, 20], 6: [12, 20], 7: [12, 20], 8: [13, 19], 9: [13, 19], 10: [15, 17] };

const within = (value, low, high) => value >= low && value <= high;

const SHAPES = {
  'crosshair.png': (x, y) => (within(x, 14, 18) || within(y, 14, 18) ? CROSSHAIR : TRANSPARENT),
  'torch.png': (x, y) => {
    const flame = FLAME_ROWS[y];
    if (flame && within(x, ...flame)) return FLAME;
    if (within(x, 14, 18) && within(y, 10, 26)) return STICK;
    return TRANSPARENT;
  },
};

let treeDir;
before(async () => {
  treeDir = await mkdtemp(join(tmpdir(), 'textures-test-'));
  await buildTree(treeDir);
});
after(() => rm(treeDir, { recursive: true, force: true }));

async function readTexture(file) {
  return PNG.sync.read(await readFile(join(treeDir, 'web', 'textures', file)));
}

function pixelAt(png, x, y) {
  const i = (y * SIZE + x) * 4;
  return [...png.data.subarray(i, i + 4)];
}

// Compares every pixel against expectedAt(x, y) and reports the first mismatch.
function assertPixels(png, expectedAt) {
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      assert.deepEqual(pixelAt(png, x, y), expectedAt(x, y), `pixel (${x}, ${y})`);
    }
  }
}

describe('texture files', () => {
  const allFiles = [...Object.keys(GRID), ...Object.keys(STRIPES), 'glass.png', ...Object.keys(NOISE), ...Object.keys(SHAPES)];

  test('are all 32x32, 8-bit RGBA, not interlaced', async () => {
    for (const file of allFiles) {
      const png = await readTexture(file);
      const header = { width: png.width, height: png.height, depth: png.depth, colorType: png.colorType, interlace: png.interlace };
      assert.deepEqual(header, { width: SIZE, height: SIZE, depth: 8, colorType: 6, interlace: false }, file);
    }
  });
});

describe('grid textures', () => {
  for (const [file, [r, g, b]] of Object.entries(GRID)) {
    test(`${file} has darker lines every 4 px and darkest crossings`, async () => {
      assertPixels(await readTexture(file), (x, y) => {
        const lines = (x % 4 === 0) + (y % 4 === 0);
        const darken = [0, 40, 80][lines];
        return [r, g, b].map((c) => Math.max(0, c - darken)).concat(255);
      });
    });
  }
});

describe('striped textures', () => {
  for (const [file, { even, odd }] of Object.entries(STRIPES)) {
    test(`${file} alternates rows, starting with the first colour`, async () => {
      assertPixels(await readTexture(file), (x, y) => (y % 2 === 0 ? even : odd));
    });
  }
});

test('glass.png is one translucent colour', async () => {
  assertPixels(await readTexture('glass.png'), () => [200, 230, 245, 180]);
});

describe('noise textures', () => {
  for (const [file, base] of Object.entries(NOISE)) {
    test(`${file} spreads each channel over exactly base -16..+16 with fixed alpha`, async () => {
      const png = await readTexture(file);
      for (let channel = 0; channel < 3; channel++) {
        const values = [];
        for (let i = channel; i < png.data.length; i += 4) values.push(png.data[i]);
        const low = Math.max(0, base[channel] - 16);
        const high = Math.min(255, base[channel] + 16);
        // 1024 draws of 33 values reach both ends; missing one means a skewed range.
        assert.equal(Math.min(...values), low, `${file} channel ${channel} minimum`);
        assert.equal(Math.max(...values), high, `${file} channel ${channel} maximum`);
        const mean = values.reduce((sum, v) => sum + v, 0) / values.length;
        assert.ok(Math.abs(mean - base[channel]) < 2, `${file} channel ${channel} mean ${mean}`);
      }
      for (let i = 3; i < png.data.length; i += 4) assert.equal(png.data[i], base[3], `${file} alpha`);
    });
  }

  test('channels vary independently', async () => {
    const png = await readTexture('stone.png');
    let differing = 0;
    for (let i = 0; i < png.data.length; i += 4) differing += png.data[i] !== png.data[i + 1];
    assert.ok(differing > SIZE * SIZE * 0.8, `only ${differing} pixels have R != G`);
  });
});

describe('shape textures', () => {
  for (const [file, expectedAt] of Object.entries(SHAPES)) {
    test(`${file} matches its shape exactly on a transparent background`, async () => {
      assertPixels(await readTexture(file), expectedAt);
    });
  }
});

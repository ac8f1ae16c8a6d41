// Block, item and mob textures: a table of plain records, one painter per kind.
import { PNG } from 'pngjs';
import { createRandom, randomInt, seedFromName } from './random.mjs';

export const TEXTURE_SIZE = 32;

const GRID_STEP = 4;
const GRID_LINE_DARKEN = 40;
const GRID_CROSSING_DARKEN = 80;
const NOISE_SPREAD = 16;

const grid = (file, rgb) => ({ file, kind: 'grid', rgb });
const noise = (file, rgb, alpha) => ({ file, kind: 'noise', rgb, alpha });
const stripes = (file, even, odd) => ({ file, kind: 'stripes', even, odd });
// Rectangles are inclusive pixel ranges, painted in order (later ones on top).
const rect = (x0, x1, y0, y1, rgba) => ({ x0, x1, y0, y1, rgba });

const CROSSHAIR = [210, 215, 225, 255];
const TORCH_STICK = [160, 110, 60, 255];
const TORCH_FLAME = [255, 220, 120, 255];

export const TEXTURES = [
  grid('brick.png', [168, 76, 62]),
  grid('coal_ore.png', [110, 110, 110]),
  grid('cobble.png', [112, 112, 112]),
  grid('diamond_ore.png', [100, 180, 210]),
  grid('emerald_ore.png', [60, 200, 120]),
  grid('gold_ore.png', [220, 185, 70]),
  grid('iron_ore.png', [184, 171, 148]),
  grid('lapis_ore.png', [65, 100, 200]),
  grid('planks_birch.png', [210, 190, 126]),
  grid('planks_oak.png', [174, 138, 82]),
  grid('planks_spruce.png', [120, 85, 55]),
  grid('redstone_ore.png', [180, 70, 70]),
  grid('sandstone.png', [216, 200, 150]),
  grid('wood.png', [140, 102, 60]),

  stripes('grass_side.png', [50, 117, 31, 255], [85, 152, 66, 255]),
  stripes('lava.png', [220, 85, 5, 255], [255, 120, 40, 220]),
  stripes('water.png', [45, 85, 165, 255], [80, 120, 200, 160]),

  { file: 'glass.png', kind: 'flat', rgba: [200, 230, 245, 180] },

  noise('clay.png', [156, 173, 190], 255),
  noise('dirt.png', [126, 90, 62], 255),
  noise('grass_top.png', [92, 175, 72], 255),
  noise('gravel.png', [140, 138, 134], 255),
  noise('leaves.png', [72, 150, 72], 200),
  noise('mob_skeleton.png', [220, 220, 220], 255),
  noise('mob_slime.png', [80, 180, 80], 200),
  noise('mob_zombie.png', [90, 160, 90], 255),
  noise('quartz.png', [235, 230, 230], 255),
  noise('sand.png', [220, 210, 160], 255),
  noise('stone.png', [130, 130, 132], 255),
  noise('wool_blue.png', [50, 60, 190], 255),
  noise('wool_green.png', [60, 170, 60], 255),
  noise('wool_red.png', [200, 40, 40], 255),
  noise('wool_white.png', [235, 235, 235], 255),

  {
    file: 'crosshair.png',
    kind: 'shapes',
    rects: [rect(14, 18, 0, 31, CROSSHAIR), rect(0, 31, 14, 18, CROSSHAIR)],
  },
  {
    file: 'torch.png',
    kind: 'shapes',
    rects: [
      rect(14, 18, 10, 26, TORCH_STICK),
      rect(15, 17, 2, 2, TORCH_FLAME),
      rect(13, 19, 3, 4, TORCH_FLAME),
      rect(12, 20, 5, 7, TORCH_FLAME),
      rect(13, 19, 8, 9, TORCH_FLAME),
      rect(15, 17, 10, 10, TORCH_FLAME),
    ],
  },
];

const clampByte = (value) => Math.min(255, Math.max(0, value));

function setPixel(pixels, x, y, r, g, b, a) {
  const i = (y * TEXTURE_SIZE + x) * 4;
  pixels[i] = r;
  pixels[i + 1] = g;
  pixels[i + 2] = b;
  pixels[i + 3] = a;
}

function gridDarkening(x, y) {
  const onColumn = x % GRID_STEP === 0;
  const onRow = y % GRID_STEP === 0;
  if (onColumn && onRow) return GRID_CROSSING_DARKEN;
  return onColumn || onRow ? GRID_LINE_DARKEN : 0;
}

function paintGrid(pixels, { rgb: [r, g, b] }) {
  for (let y = 0; y < TEXTURE_SIZE; y++) {
    for (let x = 0; x < TEXTURE_SIZE; x++) {
      const d = gridDarkening(x, y);
      setPixel(pixels, x, y, clampByte(r - d), clampByte(g - d), clampByte(b - d), 255);
    }
  }
}

function paintStripes(pixels, { even, odd }) {
  for (let y = 0; y < TEXTURE_SIZE; y++) {
    const [r, g, b, a] = y % 2 === 0 ? even : odd;
    for (let x = 0; x < TEXTURE_SIZE; x++) setPixel(pixels, x, y, r, g, b, a);
  }
}

function paintFlat(pixels, { rgba: [r, g, b, a] }) {
  for (let y = 0; y < TEXTURE_SIZE; y++) {
    for (let x = 0; x < TEXTURE_SIZE; x++) setPixel(pixels, x, y, r, g, b, a);
  }
}

function paintNoise(pixels, { file, rgb: [r, g, b], alpha }) {
  const next = createRandom(seedFromName(file));
  const jitter = (base) => clampByte(base + randomInt(next, -NOISE_SPREAD, NOISE_SPREAD));
  for (let y = 0; y < TEXTURE_SIZE; y++) {
    for (let x = 0; x < TEXTURE_SIZE; x++) {
      setPixel(pixels, x, y, jitter(r), jitter(g), jitter(b), alpha);
    }
  }
}

// The buffer starts as zeros, which is already the transparent background.
function paintShapes(pixels, { rects }) {
  for (const { x0, x1, y0, y1, rgba: [r, g, b, a] } of rects) {
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) setPixel(pixels, x, y, r, g, b, a);
    }
  }
}

const PAINTERS = {
  grid: paintGrid,
  stripes: paintStripes,
  flat: paintFlat,
  noise: paintNoise,
  shapes: paintShapes,
};

export function paintTexture(texture) {
  const pixels = new Uint8Array(TEXTURE_SIZE * TEXTURE_SIZE * 4);
  PAINTERS[texture.kind](pixels, texture);
  return pixels;
}

export function encodePng(pixels) {
  const png = new PNG({ width: TEXTURE_SIZE, height: TEXTURE_SIZE });
  png.data = Buffer.from(pixels.buffer, pixels.byteOffset, pixels.byteLength);
  return PNG.sync.write(png, { colorType: 6, inputColorType: 6, bitDepth: 8, inputHasAlpha: true });
}

// [{ file, bytes }] for every texture, in table order.
export function renderTextures() {
  return TEXTURES.map((texture) => ({ file: texture.file, bytes: encodePng(paintTexture(texture)) }));
}

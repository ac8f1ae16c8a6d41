// What the lite page does differently, as data for the shared modules: its
// block registry, face rule, mesh style, falling rule, frame-loop table,
// view, movement, hands, items and crafting, and its world screen.
import { createRegistry, BLOCK_TABLE } from './world/blocks.js';
import { FALLING_RULES } from './world/falling.js';
import { LOOP } from './render/frame-loop.js';
import { MESH_STYLE } from './render/chunk-meshes.js';
import { LOOSE_MESH_STYLE } from './render/loose-meshes.js';
import { RENDERER } from './render/view.js';
import { HANDS } from './player/hands.js';
import { MOVEMENT } from './player/movement.js';
import { ITEMS } from './items/items.js';
import { craftByRule, updCraftRes } from './items/rule-crafting.js';
import { MAIN_WORLD } from './start-world.js';

// Ids 0 to 10 only: no items and no crafting table. Leaves are solid, and
// every solid block falls.
export const LITE_BLOCK_TABLE = Object.freeze({
  ...BLOCK_TABLE,
  colors: Object.fromEntries(Object.entries(BLOCK_TABLE.colors).filter(([name]) => name !== 'crafting_table')),
  blocks: BLOCK_TABLE.blocks.slice(0, 11),
  solid: [1, 2, 3, 4, 6, 7, 8, 10],
  falling: [],
  pickable: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
});

export const LITE_REGISTRY = createRegistry(LITE_BLOCK_TABLE);

// Faces only toward air, whatever the block: water is drawn as blocks, and
// touching blocks of any kinds hide the faces between them.
export const LITE_FACE_RULE = Object.freeze({
  draws: (id) => id !== 0,
  hides: (id, neighbour) => neighbour !== 0,
});

export const LITE_MESH_STYLE = Object.freeze({
  ...MESH_STYLE,
  castShadow: false,
  receiveShadow: false,
  boundingSphere: true,
  queueNeighboursOnce: true,
});

// Every solid block falls, straight and untouched: no guard, no spin, no
// damping, never caught. The floor of the world holds the lowest layer, or
// a block broken at the bottom would bring the whole ground down with it.
export const LITE_FALLING = Object.freeze({
  rules: Object.freeze({ ...FALLING_RULES, falls: 'solid', guard: false, spin: false, damping: 1, catchRange: null, floor: true }),
  meshStyle: Object.freeze({ ...LOOSE_MESH_STYLE, shadows: false }),
});

export const LITE_LOOP = Object.freeze({ ...LOOP, remeshBudget: 128, waterEvery: 0.12, waterBudget: 120, posEvery: 0.12 });

// Fixed sky and lights, no shadows, mirror plane, presets, FPS or debug values.
export const LITE_VIEW = Object.freeze({
  renderer: Object.freeze({ ...RENDERER, powerPreference: 'high-performance', shadows: null }),
  lights: Object.freeze({
    ambient: { color: 0xffffff, intensity: 0.65 },
    sun: { color: 0xfff2d0, intensity: 0.75, position: [60, 120, 40] },
  }),
  waterPlane: false,
  preset: null,
  loop: LITE_LOOP,
  hud: Object.freeze({ fps: false, debug: false, dayNight: false }),
});

export const LITE_WORLD = Object.freeze({
  ...MAIN_WORLD,
  music: false,
  view: LITE_VIEW,
  world: Object.freeze({ registry: LITE_REGISTRY, faceRule: LITE_FACE_RULE, meshStyle: LITE_MESH_STYLE, renderDistance: 6 }),
  // A fall out of the world ends at the spawn column; nothing hurts.
  player: Object.freeze({ movement: Object.freeze({ ...MOVEMENT, overlayCell: 'feet', killPlaneY: -6 }), survival: false }),
  falling: LITE_FALLING,
  hands: Object.freeze({ ...HANDS, pickaxeRule: false, craftingTableOpens: false }),
  prewarm: Object.freeze({ passes: 8, budget: 512 }),
});

// Four crafting cells under the place name "craft", and an empty creative backpack.
export const LITE_ITEMS = Object.freeze({ ...ITEMS, creativeFill: null, craftPlace: 'craft', craftCells: 4 });

export const LITE_CRAFTING = Object.freeze({
  views: [{ box: null, grid: '#cGrid', place: 'craft', cells: [0, 1, 2, 3], mode: '2x2' }],
  resultCell: '#cRes',
  recipeBook: false,
  check: (items) => updCraftRes(items.craftingGrid),
  craft: (items, offer) => craftByRule(items, offer),
});

export const LITE_EMPTY_LIST = Object.freeze(['No worlds yet. Kliknij ', { bold: 'CREATE WORLD' }, '.']);

// Block registry: what each block id is. Constant data, built once at page
// load and shared by the whole client. A variant page builds its own registry
// from an edited copy of BLOCK_TABLE with createRegistry.

// Lookup tables cover every value one store byte can hold, so an id that has
// no record still reads as "not solid", "does not fall", never as undefined.
const ID_RANGE = 256;

export const BLOCK_TABLE = Object.freeze({
  // Colours of the blocks that have one of their own, by name.
  colors: {
    grass: 0xc7f8c4,
    dirt: 0x9b6b4b,
    stone: 0x8e8f91,
    planks: 0xb68c57,
    glass: 0xbfe1ff,
    sand: 0xeadf9f,
    brick: 0xa05045,
    leaves: 0x6fbf6f,
    water: 0x8fd4ff,
    log: 0x8d6b3a,
    crafting_table: 0x7a5c3d,
  },
  // In id order. `color` names an entry of `colors` or is a literal colour;
  // `breakTime` is the survival break time in seconds where it differs from
  // the default.
  blocks: [
    { name: 'air', color: 0x0 },
    { name: 'grass', color: 'grass', breakTime: 0.35 },
    { name: 'dirt', color: 'dirt', breakTime: 0.4 },
    { name: 'stone', color: 'stone', breakTime: 10.0 },
    { name: 'planks', color: 'planks', breakTime: 0.55 },
    { name: 'glass', color: 'glass', breakTime: 0.25 },
    { name: 'sand', color: 'sand', breakTime: 0.35 },
    { name: 'brick', color: 'brick', breakTime: 1.2 },
    { name: 'leaves', color: 'leaves', breakTime: 0.25 },
    { name: 'water', color: 'water', breakTime: 999 },
    { name: 'log', color: 'log', breakTime: 0.6 },
    { name: 'wooden_sword', color: 0xb68c57 },
    { name: 'wooden_pickaxe', color: 0xb68c57 },
    { name: 'stick', color: 0x8d6b3a },
    { name: 'crafting_table', color: 'crafting_table' },
  ],
  solid: [1, 2, 3, 4, 6, 7, 10, 14],
  falling: [6],
  pickable: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14],
  defaultBreakTime: 0.5,
});

function membership(ids) {
  const table = new Array(ID_RANGE).fill(false);
  for (const id of ids) table[id] = true;
  Object.freeze(table);
  // Beyond the byte range too (-1, 256, undefined) an id is no member.
  return new Proxy(table, {
    get: (target, key, receiver) => (typeof key === 'string' && !(key in target) ? false : Reflect.get(target, key, receiver)),
  });
}

export function createRegistry(table) {
  const COLORS = Object.freeze({ ...table.colors });
  const SOLID = membership(table.solid);
  const FALLING = membership(table.falling ?? []);
  const BLOCKS = Object.freeze(
    table.blocks.map(({ name, color }, id) =>
      Object.freeze({ id, name, solid: SOLID[id], color: typeof color === 'string' ? COLORS[color] : color }),
    ),
  );
  const breakTimes = new Map(table.blocks.flatMap(({ breakTime }, id) => (breakTime === undefined ? [] : [[id, breakTime]])));
  const hardness = (id) => breakTimes.get(id) ?? table.defaultBreakTime;
  const BLOCK_ID = Object.freeze(Object.fromEntries(BLOCKS.map(({ name, id }) => [name, id])));
  return Object.freeze({ BLOCKS, COLORS, SOLID, FALLING, PICKABLE: Object.freeze([...table.pickable]), hardness, BLOCK_ID });
}

export const REGISTRY = createRegistry(BLOCK_TABLE);
export const { BLOCKS, COLORS, SOLID, FALLING, PICKABLE, hardness, BLOCK_ID } = REGISTRY;

// True for an id that has a record: the only ids the world stores.
export function isBlockId(registry, id) {
  return Number.isInteger(id) && id >= 0 && id < registry.BLOCKS.length;
}

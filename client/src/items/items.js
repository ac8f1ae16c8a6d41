// The player's items, page-wide: backpack, hotbar and crafting cells, the
// creative palette, the hotbar selection and the pending drag. Pure rules over
// one plain record; the screens draw it (inventory-screen.js, hotbar-view.js).
import { REGISTRY } from '../world/blocks.js';
import { addToSlots, clearSlots, emptySlots, STACK_RULES, takeFromSlots } from './stacks.js';

export const INV = 9;
export const HB = 9;

export const ITEMS = Object.freeze({
  startSel: 2, // the third entry: stone in the creative palette
  creativeFill: { ids: 9, count: 64 }, // the first nine palette ids, 64 each; null: none
  emptySurvivalSlot: 3, // an empty survival hotbar slot shows as stone
  craftPlace: 'crafting',
  craftCells: 9,
});

// registry: whose PICKABLE is the palette; stackRules: see stacks.js.
export function createItems({ registry = REGISTRY, stackRules = STACK_RULES, settings = ITEMS } = {}) {
  const inventory = emptySlots(INV);
  const hotbar = emptySlots(HB);
  const craftingGrid = emptySlots(settings.craftCells);
  return {
    registry,
    stackRules,
    settings,
    inventory,
    hotbar,
    craftingGrid,
    // Slot arrays by the place names that cells carry.
    places: { inv: inventory, hotbar, [settings.craftPlace]: craftingGrid },
    slots: [...registry.PICKABLE],
    sel: settings.startSel,
    drag: null, // { place, index, id, count } as they were when the drag began
    invOpen: false,
    craftingMode: '2x2',
  };
}

// Adds to the backpack only; what does not fit is lost.
export function addInv(items, id, q) {
  addToSlots(items.inventory, id, q, items.stackRules);
}

// Takes what it can from the backpack; true only when all q were there.
export function takeInv(items, id, q) {
  return takeFromSlots(items.inventory, id, q) === 0;
}

// A world start: every slot emptied, then the creative backpack filled.
export function resetItems(items, mode) {
  for (const slots of Object.values(items.places)) clearSlots(slots);
  if (mode !== 'creative' || !items.settings.creativeFill) return;
  const { ids, count } = items.settings.creativeFill;
  for (const id of items.registry.PICKABLE.slice(0, ids)) addInv(items, id, count);
}

// Once the player stands in the world: the palette for the mode, and the
// selection brought into the list (the wheel on the menus steps through the
// longer creative palette).
export function startHotbar(items, mode) {
  if (mode === 'creative') items.slots = [...items.registry.PICKABLE];
  items.sel = Math.min(items.sel, curHB(items, mode).length - 1);
}

export function curHB(items, mode) {
  if (mode === 'creative') return items.slots;
  return items.hotbar.map((stack) => stack?.id ?? items.settings.emptySurvivalSlot);
}

// A key of the main digit row selects by the character it gives, so Shift or
// a layout without digits there selects nothing. True when it selected.
export function selectByKey(items, mode, code, key) {
  if (!code.startsWith('Digit') || !/^[1-9]$/.test(key)) return false;
  const n = Number(key);
  if (n > curHB(items, mode).length) return false;
  items.sel = n - 1;
  return true;
}

// A wheel step, wrapping; a zero delta steps back.
export function stepSelection(items, mode, deltaY) {
  const length = curHB(items, mode).length;
  items.sel = (items.sel + (deltaY > 0 ? 1 : -1) + length) % length;
}

// The selected survival stack, or null.
export const selectedStack = (items) => items.hotbar[items.sel] ?? null;

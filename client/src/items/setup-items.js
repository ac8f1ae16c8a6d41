// The items subsystem of a page: the page-wide items record, its screens and
// the wheel, set up once at load. Other subsystems reach items through the
// returned hands (item-hands.js).
import { craft, matchRecipe } from './crafting.js';
import { createHotbarView } from './hotbar-view.js';
import { createInventoryScreen } from './inventory-screen.js';
import { createItemHands } from './item-hands.js';
import { createItems } from './items.js';
import { createRecipeBook } from './recipe-book.js';

// The main page's crafting: a 3 x 3 grid shown as its 2 x 2 corner or whole,
// exact patterns and a recipe book. check(items) is what the result cell
// offers ({ id, count, ... } or null); craft(items, offer) makes it, true
// when something was made.
export const PATTERN_CRAFTING = Object.freeze({
  views: [
    { box: '#craftingBox', grid: '#craftingGrid2x2', place: 'crafting', cells: [0, 1, 3, 4], mode: '2x2' },
    { box: '#craftingTableBox', grid: '#craftingGrid3x3', place: 'crafting', cells: [0, 1, 2, 3, 4, 5, 6, 7, 8], mode: '3x3' },
  ],
  resultCell: '#craftingResult',
  recipeBook: true,
  check: (items) => matchRecipe(items.craftingGrid, items.craftingMode)?.output ?? null,
  craft: (items) => craft(items),
});

// mode(): the game mode now ("creative" before any world runs).
export function setupItems({ win, mode, items = createItems(), crafting = PATTERN_CRAFTING }) {
  const doc = win.document;
  const renderHotbar = createHotbarView({ doc, items, mode });
  let book = null;
  const screen = createInventoryScreen({
    doc,
    items,
    crafting,
    afterChange: renderHotbar,
    onOpen: () => book?.renderRecipeBook(),
  });
  const { renderInv, toggleInv } = screen;
  if (crafting.recipeBook) book = createRecipeBook({ doc, items, renderInv });
  const hands = createItemHands({ items, mode, view: { renderInv, renderHotbar, toggleInv, moveDragChip: screen.moveChip } });
  // The wheel steps the selection at all times, on the menus too.
  win.addEventListener('wheel', (event) => hands.stepSelection(event.deltaY));
  return hands;
}

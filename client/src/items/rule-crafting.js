// Crafting by rules over four cells (a 2 x 2 grid: 0 top left, 1 top right,
// 2 bottom left, 3 bottom right). Counts play no part in matching; a craft
// takes its ingredient from the cells in order.
import { addInv } from './items.js';
import { takeFromSlots } from './stacks.js';

const [STONE, PLANKS, GLASS, SAND, BRICK, LOG] = [3, 4, 5, 6, 7, 10];

// The sum of the counts of the cells that hold id.
export const cnt2x2 = (cells, id) => cells.reduce((sum, stack) => sum + (stack?.id === id ? stack.count : 0), 0);

// True when every cell whose entry in ids is not 0 holds a stack of that id.
export const eq2x2 = (cells, ids) => ids.every((id, i) => id === 0 || cells[i]?.id === id);

const emptyAt = (cells, indices) => indices.every((i) => !cells[i]);
const allFour = (id) => (cells) => eq2x2(cells, [id, id, id, id]);

// In the order they are tried; the first that holds wins.
export const CRAFT_RULES = Object.freeze([
  { recipe: 'log1', holds: (cells) => cnt2x2(cells, LOG) >= 1, output: { id: PLANKS, count: 4 }, uses: { id: LOG, count: 1 } },
  {
    // Two planks one above the other, in either column.
    recipe: 'planks2',
    holds: (cells) =>
      (eq2x2(cells, [PLANKS, 0, PLANKS, 0]) && emptyAt(cells, [1, 3])) || (eq2x2(cells, [0, PLANKS, 0, PLANKS]) && emptyAt(cells, [0, 2])),
    output: { id: PLANKS, count: 4 },
    uses: { id: PLANKS, count: 2 },
  },
  { recipe: 'stone2brick', holds: allFour(STONE), output: { id: BRICK, count: 1 }, uses: { id: STONE, count: 4 } },
  { recipe: 'brick2stone', holds: allFour(BRICK), output: { id: STONE, count: 4 }, uses: { id: BRICK, count: 4 } },
  { recipe: 'sand2glass', holds: allFour(SAND), output: { id: GLASS, count: 1 }, uses: { id: SAND, count: 4 } },
  { recipe: 'glass2sand', holds: allFour(GLASS), output: { id: SAND, count: 4 }, uses: { id: GLASS, count: 4 } },
]);

// What the result cell offers: { id, count, recipe } of the first rule that
// holds, or null.
export function updCraftRes(cells, rules = CRAFT_RULES) {
  const rule = rules.find(({ holds }) => holds(cells));
  return rule ? { ...rule.output, recipe: rule.recipe } : null;
}

// One Craft press on what the result cell offered: the rule's ingredient from
// the cells in order, the output to the backpack (what does not fit is lost).
export function craftByRule(items, offer, rules = CRAFT_RULES) {
  const rule = rules.find(({ recipe }) => recipe === offer.recipe);
  if (!rule) return false;
  takeFromSlots(items.craftingGrid, rule.uses.id, rule.uses.count);
  addInv(items, offer.id, offer.count);
  return true;
}

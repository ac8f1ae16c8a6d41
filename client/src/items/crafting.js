// Crafting by exact patterns over the 3 x 3 crafting grid, and the recipe book
// that lays a recipe out from the backpack.
import { addInv, takeInv } from './items.js';
import { addToSlots, newStack, takeFromSlot } from './stacks.js';

// Ids: 4 planks, 10 log, 11 wooden_sword, 12 wooden_pickaxe, 13 stick, 14 crafting_table.
// Categories and recipes in the order they are matched and listed. A pattern
// is the grid row by row; 0 means the cell must be empty.
export const RECIPES = Object.freeze({
  Basic: [
    { name: 'Planks', output: { id: 4, count: 4 }, pattern: [0, 0, 0, 0, 10, 0, 0, 0, 0] },
    { name: 'Stick', output: { id: 13, count: 4 }, pattern: [0, 0, 0, 0, 4, 0, 0, 4, 0] },
    { name: 'Crafting Table', output: { id: 14, count: 1 }, pattern: [4, 4, 0, 4, 4, 0, 0, 0, 0] },
  ],
  Weapons: [
    { name: 'Wooden Sword', output: { id: 11, count: 1 }, pattern: [0, 4, 0, 0, 4, 0, 0, 13, 0] },
  ],
  Tools: [
    { name: 'Wooden Pickaxe', output: { id: 12, count: 1 }, pattern: [4, 4, 4, 0, 13, 0, 0, 13, 0] },
  ],
});

// The cells the 2 x 2 view shows: the grid's top-left corner.
export const TWO_BY_TWO_CELLS = Object.freeze([0, 1, 3, 4]);

export function patternsMatch(recipePattern, currentPattern) {
  return recipePattern.every((id, i) => id === currentPattern[i]);
}

// Counts play no part: each cell is its stack's id or 0.
export const currentPattern = (grid) => grid.map((stack) => stack?.id ?? 0);

export const fitsTwoByTwo = (pattern) => pattern.every((id, i) => id === 0 || TWO_BY_TWO_CELLS.includes(i));

const allRecipes = (recipes) => Object.values(recipes).flat();

// The first recipe whose pattern equals the grid; in the "2x2" view only
// recipes that fit it count.
export function matchRecipe(grid, craftingMode, recipes = RECIPES) {
  const pattern = currentPattern(grid);
  return (
    allRecipes(recipes).find(
      (recipe) => (craftingMode !== '2x2' || fitsTwoByTwo(recipe.pattern)) && patternsMatch(recipe.pattern, pattern),
    ) ?? null
  );
}

// One Craft press: matched again in either view, one item used from every
// pattern cell, the product to the backpack. True when something was made.
export function craft(items, recipes = RECIPES) {
  const grid = items.craftingGrid;
  const recipe = matchRecipe(grid, '3x3', recipes);
  if (!recipe) return false;
  recipe.pattern.forEach((id, i) => {
    if (id !== 0 && grid[i]?.count > 0) takeFromSlot(grid, i, 1);
  });
  addInv(items, recipe.output.id, recipe.output.count);
  return true;
}

// Choosing a recipe in the book: the grid goes back to the backpack, then each
// pattern cell gets one item from the backpack (never the hotbar) where the
// backpack has one.
export function layOutRecipe(items, recipe) {
  const grid = items.craftingGrid;
  grid.forEach((stack, i) => {
    if (!stack) return;
    // Returned whole, durability included: a worn tool must not come back new.
    addToSlots(items.inventory, stack.id, stack.count, items.stackRules, stack);
    grid[i] = null;
  });
  recipe.pattern.forEach((id, i) => {
    if (id !== 0 && takeInv(items, id, 1)) grid[i] = newStack(id, 1, items.stackRules);
  });
}

// The book's state: which category it lists.
export const RECIPE_BOOK = Object.freeze({ startCategory: 'Basic' });

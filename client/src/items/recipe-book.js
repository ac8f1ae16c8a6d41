// The recipe book beside the crafting grid: category buttons and the recipes
// of the chosen category; choosing one lays it out from the backpack.
import { $ } from '../shell/dom.js';
import { layOutRecipe, RECIPES } from './crafting.js';

export function createRecipeBook({ doc, items, renderInv, recipes = RECIPES, startCategory = 'Basic' }) {
  let currentRecipeCategory = startCategory;
  const categories = $('#recipeCategories', doc);
  const list = $('#recipeList', doc);

  function button(name) {
    const b = doc.createElement('button');
    b.textContent = name;
    if (name === currentRecipeCategory) b.className = 'selected';
    b.addEventListener('click', () => {
      currentRecipeCategory = name;
      renderRecipeBook();
    });
    return b;
  }

  function entry(recipe) {
    const e = doc.createElement('div');
    e.className = 'recipe';
    e.textContent = recipe.name;
    e.addEventListener('click', () => {
      layOutRecipe(items, recipe);
      renderInv();
    });
    return e;
  }

  function renderRecipeBook() {
    categories.replaceChildren(...Object.keys(recipes).map(button));
    list.replaceChildren(...recipes[currentRecipeCategory].map(entry));
  }

  return { renderRecipeBook, category: () => currentRecipeCategory };
}

// What other subsystems may do with the page's items: the rules of items.js
// bound to one items record and followed by a redraw of what shows them.
// view: { renderInv, renderHotbar, toggleInv(v), moveDragChip(event) }; a
// page without screens (a test) leaves it out.
import * as rules from './items.js';
import { takeFromSlot } from './stacks.js';

const NO_VIEW = Object.freeze({
  renderInv() {},
  renderHotbar() {},
  toggleInv() {},
  moveDragChip() {},
});

// mode(): the game mode now ("creative" before any world runs).
export function createItemHands({ items, mode, view = NO_VIEW }) {
  const { renderInv, renderHotbar, toggleInv } = view;
  return {
    items,
    renderInv,
    renderHotbar,
    toggleInv,
    moveDragChip: view.moveDragChip,
    invOpen: () => items.invOpen,
    curHB: () => rules.curHB(items, mode()),
    addInv(id, q) {
      rules.addInv(items, id, q);
      renderInv();
    },
    takeInv(id, q) {
      const all = rules.takeInv(items, id, q);
      renderInv();
      return all;
    },
    // A main-row digit key: true when it selected.
    selectByKey(event) {
      if (!rules.selectByKey(items, mode(), event.code, event.key)) return false;
      renderHotbar();
      return true;
    },
    stepSelection(deltaY) {
      rules.stepSelection(items, mode(), deltaY);
      renderHotbar();
    },
    // One item less in the selected hotbar stack; the slot empties at 0.
    takeFromSelected() {
      takeFromSlot(items.hotbar, items.sel, 1);
      renderInv();
      renderHotbar();
    },
    // One use of the selected stack when it is that tool: false when it is
    // not. The whole stack goes when its durability runs out.
    wearSelected(toolId) {
      const stack = items.hotbar[items.sel];
      if (stack?.id !== toolId) return false;
      stack.durability -= 1;
      if (stack.durability <= 0) {
        items.hotbar[items.sel] = null;
        renderHotbar();
      }
      return true;
    },
    openCraftingTable() {
      items.craftingMode = '3x3';
      toggleInv(true);
    },
    // World start: emptied and filled before the world exists, the hotbar
    // once the player stands in it.
    resetForWorld(worldMode) {
      rules.resetItems(items, worldMode);
      renderInv();
    },
    showHotbar(worldMode) {
      rules.startHotbar(items, worldMode);
      renderHotbar();
      renderInv();
    },
  };
}

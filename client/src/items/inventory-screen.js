// The inventory screen: backpack, crafting and hotbar cells drawn from the
// items record, drag and drop with the mouse, the result cell and Craft.
// What differs between pages (the crafting views and rules) comes in as
// `crafting`; see setup-items.js.
import { $, show } from '../shell/dom.js';
import { chipElement, countElement, setStack } from './chips.js';
import { dropDrag, startDrag } from './drag-drop.js';

// The chip floats this far right of and below the pointer.
const CHIP_OFFSET = 8;

function slotCell(doc, place, index) {
  const cell = doc.createElement('div');
  cell.className = 'cell';
  cell.dataset.place = place;
  cell.dataset.index = String(index);
  return cell;
}

function fillGrid(grid, place, indices, slots, registry) {
  const doc = grid.ownerDocument;
  grid.replaceChildren(
    ...indices.map((i) => {
      const cell = slotCell(doc, place, i);
      setStack(cell, slots[i], registry);
      return cell;
    }),
  );
}

const range = (n) => Array.from({ length: n }, (_, i) => i);

// The drag cell under an event, or null: the result cell and the HUD hotbar are none.
function cellOf(event) {
  const cell = event.target.closest?.('.cell[data-place]');
  return cell ? { place: cell.dataset.place, index: Number(cell.dataset.index) } : null;
}

// afterChange(): redraws what else shows the slots (the HUD hotbar).
export function createInventoryScreen({ doc, items, crafting, afterChange = () => {}, onOpen = () => {} }) {
  const screen = $('#inv', doc);
  const chip = $('#dragChip', doc);
  const result = $(crafting.resultCell, doc);
  const { registry } = items;

  function checkCrafting() {
    const output = crafting.check(items);
    setStack(result, output, registry);
    result.dataset.out = output ? JSON.stringify(output) : '';
  }

  function renderInv() {
    fillGrid($('#invGrid', doc), 'inv', range(items.inventory.length), items.inventory, registry);
    for (const view of crafting.views) {
      if (view.box) show($(view.box, doc), view.mode === items.craftingMode);
      fillGrid($(view.grid, doc), view.place, view.cells, items.places[view.place], registry);
    }
    fillGrid($('#hbGrid', doc), 'hotbar', range(items.hotbar.length), items.hotbar, registry);
    checkCrafting();
  }

  function toggleInv(v = !items.invOpen) {
    items.invOpen = v;
    show(screen, v);
    if (v) {
      if (doc.pointerLockElement) doc.exitPointerLock();
      onOpen();
      renderInv();
    } else {
      items.craftingMode = '2x2';
    }
  }

  function moveChip(event) {
    if (!items.drag) return;
    chip.style.left = `${event.clientX + CHIP_OFFSET}px`;
    chip.style.top = `${event.clientY + CHIP_OFFSET}px`;
  }

  function showChip(event) {
    const { id, count } = items.drag;
    chip.replaceChildren(countElement(doc, count));
    chip.style.background = chipElement(doc, registry, id).style.background;
    show(chip, true);
    moveChip(event);
  }

  screen.addEventListener('mousedown', (event) => {
    const cell = cellOf(event);
    if (!cell || !startDrag(items, cell.place, cell.index)) return;
    event.preventDefault(); // no text selection while dragging
    showChip(event);
  });
  // A release anywhere else keeps the drag pending, also once the screen is closed.
  doc.addEventListener('mouseup', (event) => {
    const cell = cellOf(event);
    if (!cell || !dropDrag(items, cell.place, cell.index)) return;
    show(chip, false);
    renderInv();
    afterChange();
  });
  screen.addEventListener('mousemove', moveChip);
  $('#craftBtn', doc).addEventListener('click', () => {
    if (!result.dataset.out || !crafting.craft(items, JSON.parse(result.dataset.out))) return;
    renderInv();
  });
  $('#invClose', doc).addEventListener('click', () => toggleInv(false));

  return { renderInv, toggleInv, moveChip, checkCrafting };
}

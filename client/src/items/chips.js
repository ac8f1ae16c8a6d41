// How an item looks on the page: a square chip in its block's flat colour.

export const hexColor = (color) => `#${color.toString(16).padStart(6, '0')}`;

export function chipElement(doc, registry, id, className = 'chip') {
  const chip = doc.createElement('div');
  chip.className = className;
  chip.style.background = hexColor(registry.BLOCKS[id]?.color ?? 0);
  return chip;
}

export function countElement(doc, count) {
  const label = doc.createElement('span');
  label.className = 'count';
  label.textContent = String(count);
  return label;
}

// Draws a stack, or nothing, into a cell: its chip and its count, 1 included.
export function setStack(cell, stack, registry) {
  const doc = cell.ownerDocument;
  cell.replaceChildren();
  if (stack) cell.append(chipElement(doc, registry, stack.id), countElement(doc, stack.count));
}

// Drag and drop between slots, addressed by place name and index. The stack
// stays in its slot until the drop; the drop moves what is still there.
import { takeFromSlot } from './stacks.js';

// A press on a filled cell starts a drag, replacing any pending one.
// True when a drag started.
export function startDrag(items, place, index) {
  const stack = items.places[place][index];
  if (!stack) return false;
  items.drag = { place, index, id: stack.id, count: stack.count };
  return true;
}

// A release over a cell ends the pending drag there. Every moving stack keeps
// its durability; in a merge, the target's stands.
export function dropDrag(items, place, index) {
  const { drag } = items;
  if (!drag) return false;
  items.drag = null;
  const source = items.places[drag.place];
  const target = items.places[place];
  const present = source[drag.index];
  // The source may have changed since the press (a break, a craft, a pickup):
  // only items of the dragged id move, never what took their place.
  if (present?.id !== drag.id) return true;
  const taken = Math.min(drag.count, present.count);
  const moving = { ...present, count: taken };
  takeFromSlot(source, drag.index, taken);
  const there = target[index];
  if (!there) {
    target[index] = moving;
  } else if (there.id === moving.id) {
    const merged = Math.min(items.stackRules.maxCount - there.count, taken);
    there.count += merged;
    putBack(source, drag.index, { ...moving, count: taken - merged });
  } else if (!source[drag.index]) {
    target[index] = moving;
    source[drag.index] = there;
  } else {
    // Items that reached the source during the drag leave no room for the
    // displaced stack, so nothing is swapped.
    putBack(source, drag.index, moving);
  }
  return true;
}

function putBack(slots, index, stack) {
  if (stack.count <= 0) return;
  if (slots[index]) slots[index].count += stack.count;
  else slots[index] = stack;
}

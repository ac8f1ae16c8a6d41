// Item stacks and the slot arrays that hold them. A slot is null or one stack
// { id, count } (plus `durability` on tools). A variant page passes its own
// rules, for example stacks without tools.

export const STACK_RULES = Object.freeze({
  maxCount: 64,
  toolIds: Object.freeze([11, 12]), // wooden_sword, wooden_pickaxe
  toolDurability: 100,
});

export const NO_TOOL_RULES = Object.freeze({ ...STACK_RULES, toolIds: Object.freeze([]) });

export function newStack(id, count, rules = STACK_RULES) {
  return rules.toolIds.includes(id) ? { id, count, durability: rules.toolDurability } : { id, count };
}

export const emptySlots = (n) => new Array(n).fill(null);

export function clearSlots(slots) {
  slots.fill(null);
}

// Tops up existing stacks of the id first, then fills empty slots in order.
// New stacks are fresh, or copies of `from` (a stack being put back, which
// keeps its durability). Returns how many did not fit.
export function addToSlots(slots, id, q, rules = STACK_RULES, from = null) {
  let left = q;
  for (const stack of slots) {
    if (left <= 0) break;
    if (stack?.id !== id || stack.count >= rules.maxCount) continue;
    const moved = Math.min(rules.maxCount - stack.count, left);
    stack.count += moved;
    left -= moved;
  }
  for (let i = 0; i < slots.length && left > 0; i++) {
    if (slots[i]) continue;
    const moved = Math.min(rules.maxCount, left);
    slots[i] = from ? { ...from, count: moved } : newStack(id, moved, rules);
    left -= moved;
  }
  return Math.max(0, left);
}

// Takes what it can, in slot order. Returns how many are still missing.
export function takeFromSlots(slots, id, q) {
  let left = q;
  for (let i = 0; i < slots.length && left > 0; i++) {
    const stack = slots[i];
    if (stack?.id !== id) continue;
    const moved = Math.min(stack.count, left);
    takeFromSlot(slots, i, moved);
    left -= moved;
  }
  return left;
}

// Lowers one slot's count; a stack that reaches 0 leaves the slot empty.
export function takeFromSlot(slots, index, q = 1) {
  const stack = slots[index];
  stack.count -= q;
  if (stack.count <= 0) slots[index] = null;
}

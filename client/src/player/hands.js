// The player's hands on the world: breaking the targeted block over a hold
// time on a 50 ms timer, and placing from the selected hotbar entry. One break
// at a time: a new press cancels the step the previous one left pending.
import { BLOCK_ID, hardness as registryHardness } from '../world/blocks.js';
import { interPlayer } from './targeting.js';

export const HANDS = Object.freeze({
  stepMs: 50,
  holdStep: 0.05, // s of hold added per step
  creativeNeed: 0.05,
  pickaxeRule: true, // survival stone needs a wooden pickaxe, and wears it
  craftingTableOpens: true, // a right click on a crafting table opens 3 x 3 crafting
});

const { water: WATER, stone: STONE, wooden_pickaxe: PICKAXE, crafting_table: TABLE } = BLOCK_ID;

// pick(): the current pick or null. items: the page's item hands (addInv,
// takeInv, curHB, renderInv, renderHotbar, openCraftingTable, items).
// bar: { show(visible), fill(fraction) }. timers: { set(fn, ms), clear(handle) }.
export function createHands({ pick, store, player, mode, items, bar, timers, hardness = registryHardness, settings = HANDS }) {
  const state = { breaking: false, breakHold: 0, target: null, timer: null };
  const survival = () => mode() === 'survival';

  function stop() {
    timers.clear(state.timer);
    state.timer = null;
    state.breaking = false;
    bar.show(false);
  }

  function schedule() {
    state.timer = timers.set(step, settings.stepMs);
  }

  function pressLeft() {
    const hit = pick();
    if (!hit) return;
    const id = store.idAt(hit.x, hit.y, hit.z);
    if (id === WATER) return;
    stop();
    Object.assign(state, { breaking: true, breakHold: 0, target: { x: hit.x, y: hit.y, z: hit.z, id } });
    bar.fill(0);
    bar.show(survival());
    schedule();
  }

  function onTarget(hit) {
    const { target } = state;
    return hit && hit.x === target.x && hit.y === target.y && hit.z === target.z;
  }

  function step() {
    state.timer = null;
    if (!state.breaking || !onTarget(pick())) return stop();
    const need = survival() ? hardness(state.target.id) : settings.creativeNeed;
    state.breakHold += settings.holdStep;
    if (survival()) bar.fill(Math.min(1, state.breakHold / need));
    if (state.breakHold >= need) complete();
    else schedule();
  }

  function complete() {
    const { x, y, z, id } = state.target;
    if (survival() && settings.pickaxeRule && id === STONE && !items.wearSelected(PICKAXE)) return stop();
    store.setBlock(x, y, z, 0);
    if (survival()) items.addInv(id, 1);
    stop();
  }

  // The id a right click would place, or null.
  function idToPlace() {
    if (!survival()) return items.curHB()[items.items.sel];
    return items.items.hotbar[items.items.sel]?.id ?? null;
  }

  // Survival pays from the backpack first, then from the selected stack.
  function payFor(id) {
    if (!items.takeInv(id, 1)) items.takeFromSelected();
  }

  function pressRight() {
    const hit = pick();
    if (!hit) return;
    if (settings.craftingTableOpens && store.idAt(hit.x, hit.y, hit.z) === TABLE) {
      items.openCraftingTable();
      return;
    }
    const id = idToPlace();
    const { x, y, z } = hit.prev;
    if (!id || store.idAt(x, y, z) === WATER || interPlayer(player, x, y, z)) return;
    if (survival()) payFor(id);
    store.setBlock(x, y, z, id);
  }

  return { state, pressLeft, releaseLeft: stop, pressRight, step };
}

// The HUD hotbar: one entry per id of the current hotbar list, the selected
// one marked, and its block name in the status line.
import { chipElement } from './chips.js';
import { curHB } from './items.js';

export function createHotbarView({ doc, items, mode, bar = doc.querySelector('#hotbar'), bname = doc.querySelector('#bname') }) {
  return function renderHotbar() {
    const ids = curHB(items, mode());
    bar.replaceChildren(
      ...ids.map((id, i) => {
        const entry = doc.createElement('div');
        entry.className = i === items.sel ? 'hb sel' : 'hb';
        entry.append(chipElement(doc, items.registry, id));
        return entry;
      }),
    );
    bname.textContent = items.registry.BLOCKS[ids[items.sel]]?.name ?? '';
  };
}

// The HUD hotbar: one entry per id of the current hotbar list, the selected
// one marked, and its block name in the status line.
import { chipElement } from './chips.js';
import { curHB } from './items.js';

export function createHotbarView({ doc, items, mode, bar = doc.querySelector('#hotbar'), bname = doc.querySelector('#bname') }) {
  let shown = [];

  return function renderHotbar() {
    const ids = curHB(items, mode());
    // Entries kept in place let the marked one ease to its new size.
    if (!sameIds(ids, shown)) {
      bar.replaceChildren(...ids.map((id) => entryElement(doc, items.registry, id)));
      shown = [...ids];
    }
    [...bar.children].forEach((entry, i) => entry.classList.toggle('sel', i === items.sel));
    bname.textContent = items.registry.BLOCKS[ids[items.sel]]?.name ?? '';
  };
}

function entryElement(doc, registry, id) {
  const entry = doc.createElement('div');
  entry.className = 'hb';
  entry.append(chipElement(doc, registry, id));
  return entry;
}

const sameIds = (a, b) => a.length === b.length && a.every((id, i) => id === b[i]);

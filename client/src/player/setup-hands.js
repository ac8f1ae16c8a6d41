// The mouse on the game canvas: left to break, right to place, registered
// once at world start. The pick uses the camera as the latest frame drew it.
import { $, show } from '../shell/dom.js';
import { createHands, HANDS } from './hands.js';
import { pickBlock } from './targeting.js';

function breakBar(doc) {
  const wrap = $('#breakWrap', doc);
  const fill = $('#breakFill', doc);
  return {
    show: (visible) => show(wrap, visible),
    fill: (fraction) => {
      fill.style.width = `${fraction * 100}%`;
    },
  };
}

// sight(): { eye, dir } of the latest frame, or null before the first.
// settings: see hands.js.
export function setupHands({ win, canvas, world, player, mode, items, sight, settings = HANDS }) {
  const pick = () => {
    const s = sight();
    return s && pickBlock(s.eye, s.dir, world.idAt);
  };
  const hands = createHands({
    pick,
    store: world.store,
    player,
    mode,
    items,
    bar: breakBar(win.document),
    timers: { set: (fn, ms) => win.setTimeout(fn, ms), clear: (handle) => win.clearTimeout(handle) },
    hardness: world.store.registry.hardness,
    settings,
  });
  canvas.addEventListener('mousedown', (event) => {
    if (items.invOpen()) return;
    if (event.button === 0) hands.pressLeft();
    if (event.button === 2) hands.pressRight();
  });
  // A release elsewhere (on a menu that opened meanwhile) is not seen.
  canvas.addEventListener('mouseup', (event) => {
    if (event.button === 0) hands.releaseLeft();
  });
  return hands;
}

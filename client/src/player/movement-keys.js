// The keyboard side of movement: which keys are held, by physical code, and
// the fly toggle on quick Space presses. Registered once at world start,
// after the page's own key handler.
import { isTyping } from '../shell/keys.js';
import { MOVEMENT } from './movement.js';

// The inventory screen takes the keyboard, except the keys that close it.
const THROUGH_INVENTORY = new Set(['KeyE', 'Escape']);

export function keyDown(keys, code, inventoryOpen) {
  if (inventoryOpen && !THROUGH_INVENTORY.has(code)) return;
  keys[code] = true;
}

// A release always counts, so no key stays held across the inventory screen.
export function keyUp(keys, code) {
  keys[code] = false;
}

// One Space press at time t (ms). Presses older than the window drop out;
// enough of them in creative flip flight and start the count afresh.
// Returns true when flight flipped.
export function flyTap(motion, t, creative, settings = MOVEMENT) {
  const { taps } = motion;
  while (taps.length > 0 && t - taps[0] > settings.flyTapWindow) taps.shift();
  taps.push(t);
  if (!creative || taps.length < settings.flyTaps) return false;
  motion.fly = !motion.fly;
  taps.length = 0;
  return true;
}

// Every keydown counts for the fly toggle, auto-repeats too, whatever screen
// is open. showFly(text) writes "on" or "off".
export function installMovementKeys(win, { motion, inventoryOpen, isCreative, showFly, now = () => win.performance.now() }) {
  win.addEventListener('keydown', (event) => {
    if (!isTyping(event)) keyDown(motion.keys, event.code, inventoryOpen());
  });
  win.addEventListener('keyup', (event) => keyUp(motion.keys, event.code));
  // A window that loses the focus gets no keyup for the keys still down.
  win.addEventListener('blur', () => {
    for (const code of Object.keys(motion.keys)) keyUp(motion.keys, code);
  });
  win.addEventListener('keydown', (event) => {
    if (event.code !== 'Space') return;
    if (flyTap(motion, now(), isCreative())) showFly(motion.fly ? 'on' : 'off');
  });
}

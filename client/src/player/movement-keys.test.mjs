import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installMovementKeys } from './movement-keys.js';
import { createMotion } from './movement.js';

// The handlers on a stand-in window; keyboard events carry only their code.
function keyboard({ creative = true, inventoryOpen = false } = {}) {
  const win = new EventTarget();
  const motion = createMotion();
  const shown = [];
  let now = 0;
  const state = { inventoryOpen };
  installMovementKeys(win, {
    motion,
    inventoryOpen: () => state.inventoryOpen,
    isCreative: () => creative,
    showFly: (text) => shown.push(text),
    now: () => now,
  });
  const send = (type, code) => win.dispatchEvent(Object.assign(new Event(type), { code }));
  const spaceAt = (t) => {
    now = t;
    send('keydown', 'Space');
  };
  return { motion, shown, state, send, spaceAt };
}

test('the inventory screen holds back every key but E and Escape; releases always count', () => {
  const { motion, state, send } = keyboard();
  send('keydown', 'KeyW');
  state.inventoryOpen = true;
  for (const code of ['KeyA', 'ShiftLeft', 'KeyE', 'Escape']) send('keydown', code);
  assert.deepEqual(motion.keys, { KeyW: true, KeyE: true, Escape: true });
  send('keyup', 'KeyW');
  assert.equal(motion.keys.KeyW, false);
});

test('leaving the window releases every held key', () => {
  const { motion, send } = keyboard();
  send('keydown', 'KeyW');
  send('keydown', 'Space');
  send('blur');
  assert.deepEqual(motion.keys, { KeyW: false, Space: false });
});

test('three Space presses within 1500 ms flip flight in creative, whatever screen is open', () => {
  const cases = [
    { name: 'quick', taps: [0, 500, 1000], shown: ['on'] },
    { name: 'the window is inclusive', taps: [0, 750, 1500], shown: ['on'] },
    { name: 'the first press too old', taps: [0, 1000, 1501], shown: [] },
    { name: 'held down: on every third, off on the next third', taps: [0, 30, 60, 90, 120, 150, 180], shown: ['on', 'off'] },
    { name: 'inventory open', taps: [0, 100, 200], inventoryOpen: true, shown: ['on'] },
    { name: 'survival', taps: [0, 100, 200], creative: false, shown: [] },
  ];
  for (const { name, taps, shown, ...options } of cases) {
    const keys = keyboard(options);
    for (const t of taps) keys.spaceAt(t);
    assert.deepEqual(keys.shown, shown, name);
    assert.equal(keys.motion.fly, shown.at(-1) === 'on', name);
  }
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installLook, LOOK } from './look.js';

// The handlers on stand-in window, document and canvas. Events are plain
// Events carrying the mouse fields the handlers read.
function mouse({ inventoryOpen = false } = {}) {
  const win = new EventTarget();
  const doc = Object.assign(new EventTarget(), { pointerLockElement: null });
  const canvas = Object.assign(new EventTarget(), { lockRequests: 0, requestPointerLock() { this.lockRequests++; } });
  const cam = { rotation: { set: (...xyz) => { cam.lastRotation = xyz; } }, lastRotation: null };
  const look = { yaw: 0, pitch: 0, sens: LOOK.sens };
  const hint = { hidden: false };
  const state = { inventoryOpen, inventoryMoves: 0 };
  installLook({
    win, doc, canvas, cam, look, hint,
    inventoryOpen: () => state.inventoryOpen,
    onInventoryMove: () => state.inventoryMoves++,
  });
  const fire = (target, type, fields = {}) => target.dispatchEvent(Object.assign(new Event(type, { cancelable: true }), fields));
  const steps = {
    down: (button) => fire(canvas, 'mousedown', { button }),
    up: (button) => fire(canvas, 'mouseup', { button }),
    upElsewhere: (button) => fire(win, 'mouseup', { button }),
    at: (clientX, clientY) => fire(canvas, 'mousemove', { clientX, clientY }),
    by: (movementX, movementY) => fire(canvas, 'mousemove', { movementX, movementY, clientX: 0, clientY: 0 }),
    lock: () => {
      doc.pointerLockElement = canvas;
      fire(doc, 'pointerlockchange');
    },
    unlock: () => {
      doc.pointerLockElement = null;
      fire(doc, 'pointerlockchange');
    },
    click: () => fire(canvas, 'click'),
  };
  const play = (script) => script.forEach(([step, ...args]) => steps[step](...args));
  return { win, canvas, cam, look, hint, state, play, fire };
}

const s = LOOK.sens;
const close = (a, b) => Math.abs(a - b) < 1e-12;

test('turning by right-button drag or locked motion', () => {
  const cases = [
    { name: 'free pointer, no button', script: [['at', 10, 10], ['at', 50, 10]], yaw: 0, pitch: 0 },
    { name: 'drag: the first move only records', script: [['down', 2], ['at', 100, 100], ['at', 110, 80]], yaw: -10 * s, pitch: 20 * s },
    { name: 'left button does not drag', script: [['down', 0], ['at', 100, 100], ['at', 110, 80]], yaw: 0, pitch: 0 },
    { name: 'release on the canvas ends the drag', script: [['down', 2], ['at', 0, 0], ['up', 2], ['at', 40, 0]], yaw: 0, pitch: 0 },
    { name: 'release elsewhere does not', script: [['down', 2], ['at', 0, 0], ['upElsewhere', 2], ['at', 40, 0]], yaw: -40 * s, pitch: 0 },
    { name: 'a new drag records afresh', script: [['down', 2], ['at', 0, 0], ['down', 2], ['at', 500, 0], ['at', 504, 0]], yaw: -4 * s, pitch: 0 },
    { name: 'locked: once around', script: [['lock'], ['by', (2 * Math.PI) / s, 0]], yaw: -2 * Math.PI, pitch: 0 },
    { name: 'pitch stops at 1.5 and keeps no overshoot', script: [['lock'], ['by', 0, -1000], ['by', 0, 4]], yaw: 0, pitch: 1.5 - 4 * s },
    { name: 'looking down stops at -1.5', script: [['lock'], ['by', 0, 1000]], yaw: 0, pitch: -1.5 },
  ];
  for (const { name, script, yaw, pitch } of cases) {
    const { look, cam, play } = mouse();
    play(script);
    assert.ok(close(look.yaw, yaw) && close(look.pitch, pitch), `${name}: ${look.yaw}, ${look.pitch}`);
    assert.deepEqual(cam.lastRotation, yaw || pitch ? [look.pitch, look.yaw, 0] : null, name);
  }
});

test('with the inventory screen open the mouse never turns the view', () => {
  const { look, state, play } = mouse({ inventoryOpen: true });
  play([['lock'], ['by', 30, 30], ['down', 2], ['at', 0, 0], ['at', 30, 30]]);
  assert.deepEqual([look.yaw, look.pitch], [0, 0]);
  assert.equal(state.inventoryMoves, 3);
});

test('a canvas click asks for the lock only while unlocked and without the inventory screen; the hint shows while unlocked', () => {
  const { canvas, hint, state, play } = mouse();
  play([['click']]);
  assert.equal(canvas.lockRequests, 1);
  play([['lock'], ['click']]);
  assert.equal(hint.hidden, true);
  play([['unlock']]);
  assert.equal(hint.hidden, false);
  state.inventoryOpen = true;
  play([['click']]);
  assert.equal(canvas.lockRequests, 1);
});

test('the context menu is always prevented', () => {
  const { win, fire } = mouse();
  assert.equal(fire(win, 'contextmenu'), false);
});

// Mouse look: the view's yaw and pitch, turned by relative motion while the
// pointer is locked to the canvas, or by dragging with the right button
// without the lock. The camera's rotation is set here and nowhere else.
import { show } from '../shell/dom.js';

export const LOOK = Object.freeze({ sens: 0.0025, pitchLimit: 1.5 });

// yaw 0 looks along -z and grows turning left; positive pitch looks up.
export function createLook(settings = LOOK) {
  return { yaw: 0, pitch: 0, sens: settings.sens };
}

// lastX/lastY: the drag's last pointer position, null until its first move.
export function createPointer() {
  return { locked: false, rmb: false, lastX: null, lastY: null };
}

// Yaw is never wrapped; pitch stops at the limit and keeps no overshoot.
export function turn(look, dx, dy, settings = LOOK) {
  look.yaw -= dx * look.sens;
  look.pitch = Math.min(settings.pitchLimit, Math.max(-settings.pitchLimit, look.pitch - dy * look.sens));
}

function recordPointer(pointer, event) {
  pointer.lastX = event.clientX;
  pointer.lastY = event.clientY;
}

// How far one mousemove turns the view, or null when it does not. The first
// move of a drag only records the pointer, so starting one never jumps.
export function pointerMotion(pointer, event) {
  if (pointer.locked) return { dx: event.movementX || 0, dy: event.movementY || 0 };
  if (!pointer.rmb) return null;
  if (pointer.lastX === null) {
    recordPointer(pointer, event);
    return null;
  }
  const motion = { dx: event.clientX - pointer.lastX, dy: event.clientY - pointer.lastY };
  recordPointer(pointer, event);
  return motion;
}

export function applyLook(cam, look) {
  cam.rotation.set(look.pitch, look.yaw, 0);
}

export function requestLock(canvas) {
  if (typeof canvas.requestPointerLock !== 'function') return;
  // A refused request (say, too soon after a release) leaves the view
  // unlocked; the next click asks again.
  Promise.resolve(canvas.requestPointerLock()).catch(() => {});
}

// hint: the line shown while the pointer is free. onInventoryMove(event):
// what a move does while the inventory screen is open (its drag chip).
export function installLook({
  win, doc = win.document, canvas, cam, look, hint, inventoryOpen, onInventoryMove = () => {}, settings = LOOK,
}) {
  const pointer = createPointer();
  canvas.addEventListener('click', () => {
    if (!pointer.locked && !inventoryOpen()) requestLock(canvas);
  });
  doc.addEventListener('pointerlockchange', () => {
    pointer.locked = doc.pointerLockElement === canvas;
    show(hint, !pointer.locked);
    if (pointer.locked) [pointer.lastX, pointer.lastY] = [null, null];
  });
  win.addEventListener('contextmenu', (event) => event.preventDefault());
  canvas.addEventListener('mousedown', (event) => {
    if (event.button !== 2) return;
    pointer.rmb = true;
    [pointer.lastX, pointer.lastY] = [null, null];
  });
  // Only a release over the canvas ends a drag.
  canvas.addEventListener('mouseup', (event) => {
    if (event.button === 2) pointer.rmb = false;
  });
  canvas.addEventListener('mousemove', (event) => {
    if (inventoryOpen()) return onInventoryMove(event);
    const motion = pointerMotion(pointer, event);
    if (!motion) return;
    turn(look, motion.dx, motion.dy, settings);
    applyLook(cam, look);
  });
  return pointer;
}

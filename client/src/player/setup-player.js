// The local player's part of a world start: its records, the key and mouse
// handlers that feed them (registered here, once), and move(dt) bound to the
// world's blocks and to the page's overlay, fly flag and camera.
import { $ } from '../shell/dom.js';
import { createLook, installLook } from './look.js';
import { installMovementKeys } from './movement-keys.js';
import { createMotion, createMove, createPlayer } from './movement.js';

// Both run every frame: unchanged values are not written again.
function pageOutputs(cam) {
  const waterFX = $('#waterFX');
  const flyflag = $('#flyflag');
  return {
    waterOverlay(opacity) {
      if (waterFX.style.opacity !== String(opacity)) waterFX.style.opacity = String(opacity);
    },
    flyFlag(text) {
      if (flyflag.textContent !== text) flyflag.textContent = text;
    },
    camera: (x, y, z) => cam.position.set(x, y, z),
  };
}

// mode(): the game mode now; items: the page's items, whose open inventory
// screen takes the keys and the mouse.
export function setupPlayer({ win, world, cam, canvas, mode, items }) {
  const inventoryOpen = items.invOpen;
  const player = createPlayer();
  const motion = createMotion();
  const out = pageOutputs(cam);
  installMovementKeys(win, { motion, inventoryOpen, isCreative: () => mode() === 'creative', showFly: out.flyFlag });
  const look = createLook();
  installLook({ win, canvas, cam, look, hint: $('#hint'), inventoryOpen, onInventoryMove: items.moveDragChip });
  const move = createMove({ player, motion, look, mode, idAt: world.idAt, out });
  return { player, motion, look, move };
}

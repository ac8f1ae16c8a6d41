// The local player's part of a world start: its records, the key and mouse
// handlers that feed them (registered here, once), and move(dt) bound to the
// world's blocks and to the page's overlay, fly flag and camera.
import { $ } from '../shell/dom.js';
import { SPAWN } from '../world/world.js';
import { createHealth } from './health.js';
import { createLook, installLook } from './look.js';
import { installMovementKeys } from './movement-keys.js';
import { createMotion, createMove, createPlayer } from './movement.js';

// All run every frame: unchanged values are not written again.
function pageOutputs(cam) {
  const waterFX = $('#waterFX');
  const flyflag = $('#flyflag');
  const hpLbl = $('#hpLbl');
  return {
    health(hp) {
      if (hpLbl.textContent !== String(hp)) hpLbl.textContent = String(hp);
    },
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
  // After a death the feet go one block lower than at the world's start.
  const respawn = () => Object.assign(player.pos, { x: SPAWN.x, y: world.heightAt(SPAWN.x, SPAWN.z) + 2, z: SPAWN.z });
  const survival = createHealth({ player, now: () => win.performance.now(), respawn, dialog: (text) => win.alert(text) });
  const step = createMove({ player, motion, look, mode, idAt: world.idAt, out, survival });
  const move = (dt) => {
    step(dt);
    if (mode() === 'survival') out.health(player.hp);
  };
  return { player, motion, look, move };
}

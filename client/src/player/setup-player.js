// The local player's part of a world start: its records, the key and mouse
// handlers that feed them (registered here, once), and move(dt) bound to the
// world's blocks and to the page's overlay, fly flag and camera.
import { $ } from '../shell/dom.js';
import { SPAWN } from '../world/world.js';
import { createHealth, HEALTH } from './health.js';
import { createLook, installLook } from './look.js';
import { installMovementKeys } from './movement-keys.js';
import { createMotion, createMove, createPlayer, MOVEMENT, NO_SURVIVAL, placeAt } from './movement.js';

// movement: see movement.js. survival: whether drowning and hard landings
// hurt; without it health stays full.
export const PLAYER_SETUP = Object.freeze({ movement: MOVEMENT, survival: true });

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
export function setupPlayer({ win, world, cam, canvas, mode, items, settings = PLAYER_SETUP }) {
  const inventoryOpen = items.invOpen;
  const player = createPlayer(settings.movement);
  const motion = createMotion();
  const out = pageOutputs(cam);
  installMovementKeys(win, { motion, inventoryOpen, isCreative: () => mode() === 'creative', showFly: out.flyFlag });
  const look = createLook();
  installLook({ win, canvas, cam, look, hint: $('#hint'), inventoryOpen, onInventoryMove: items.moveDragChip });
  const setHP = (v) => {
    player.hp = Math.min(HEALTH.max, Math.max(0, v));
    out.health(player.hp);
  };
  // The feet at rest where given, the camera at the eye above them.
  const placeFeet = (feet) => placeAt(player, feet, out, settings.movement);
  // Whole again and at rest above the spawn column.
  const safeSpawn = () => {
    setHP(HEALTH.max);
    placeFeet(world.spawnFeet());
  };
  const move = createMove({
    player,
    motion,
    look,
    mode,
    idAt: world.idAt,
    out,
    survival: settings.survival ? survivalSteps({ win, world, player }) : NO_SURVIVAL,
    settings: settings.movement,
    solidIds: world.store.registry.SOLID,
    respawn: safeSpawn,
  });
  return { player, motion, look, move, setHP, placeFeet };
}

function survivalSteps({ win, world, player }) {
  // After a death the feet go one block lower than at the world's start.
  const respawn = () => Object.assign(player.pos, { x: SPAWN.x, y: world.heightAt(SPAWN.x, SPAWN.z) + 2, z: SPAWN.z });
  return createHealth({ player, now: () => win.performance.now(), respawn, dialog: (text) => win.alert(text) });
}

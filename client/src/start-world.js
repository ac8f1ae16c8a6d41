// Turns the page from its menus into a running world for one world record.
// Each subsystem sets itself up in its own module; this is the order.
import { setupMusic } from './audio/music.js';
import { game } from './game.js';
import { MOVEMENT } from './player/movement.js';
import { setupHands } from './player/setup-hands.js';
import { setupPlayer } from './player/setup-player.js';
import { setupView, sight, startFrameLoop } from './render/setup-view.js';
import { $ } from './shell/dom.js';
import { NOTICES, showNotice } from './shell/page-notice.js';
import { setupPhysics } from './world/setup-physics.js';
import { createWorld, publishSetBlock } from './world/world.js';

// items: the page's items (setup-items.js). net: its multiplayer
// (net/setup-net.js). notice: the "Generating world…"
// message shown since Play, gone with the first frame.
export function startWorld(save, { win = window, items, net, notice = null }) {
  game.save = save;
  game.mode = save.mode;
  $('#modeLbl').textContent = save.mode;
  items.resetForWorld(game.mode);
  const { view, failure } = setupView(win);
  if (failure) {
    notice?.remove();
    showNotice(NOTICES[failure], win.document);
    return;
  }
  // Music belongs to a world that can be drawn, not to the message that none can.
  setupMusic($('#bg_music')).playNextTrack();
  net.enterWorld(save);
  const world = createWorld({ scene: view.scene, seed: save.seed, hooks: { mpBroadcast: net.mpBroadcast } });
  publishSetBlock(world, win);
  const mode = () => game.mode;
  const { player, look, move } = setupPlayer({ win, world, cam: view.cam, canvas: view.canvas, mode, items });
  const physics = setupPhysics({ world, scene: view.scene, player, addInv: items.addInv });
  setupHands({ win, canvas: view.canvas, world, player, mode, items, sight });
  placeAtSpawn(world, player, view.cam);
  items.showHotbar(game.mode);
  Object.assign(game, { world, player, look });
  game.frameLoop = startFrameLoop({
    win,
    game,
    steps: {
      move,
      ensureAround: () => world.ensureAround(player.pos.x, player.pos.z),
      remeshTick: (limit) => world.remeshTick(limit),
      phys: physics.phys,
      wTick: physics.wTick,
      ...net.frameSteps(player, save),
    },
    onFirstFrame: () => notice?.remove(),
  });
}

function placeAtSpawn(world, player, cam) {
  const feet = world.spawn();
  Object.assign(player.pos, feet);
  cam.position.set(feet.x, feet.y + MOVEMENT.eyeHeight, feet.z);
}

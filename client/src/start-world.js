// Turns the page from its menus into a running world for one world record.
// Each subsystem sets itself up in its own module; this is the order. What a
// page does differently comes in as its world settings (MAIN_WORLD here).
import { setupMusic } from './audio/music.js';
import { game } from './game.js';
import { HANDS } from './player/hands.js';
import { setupHands } from './player/setup-hands.js';
import { HEALTH } from './player/health.js';
import { PLAYER_SETUP, setupPlayer } from './player/setup-player.js';
import { dressView, openView, sight, startFrameLoop, VIEW_SETUP } from './render/setup-view.js';
import { setupJobs } from './jobs/setup-jobs.js';
import { $ } from './shell/dom.js';
import { afterNoticePainted, NOTICES, showNotice } from './shell/page-notice.js';
import { setupPhysics } from './world/setup-physics.js';
import { createWorld, publishSetBlock } from './world/world.js';

// world: createWorld's options (registry, face rule, mesh style, radius).
// falling: { rules, meshStyle } of the loose blocks. prewarm: { passes,
// budget } of rebuilds worked off before the first frame, or null.
export const MAIN_WORLD = Object.freeze({
  music: true,
  view: VIEW_SETUP,
  world: Object.freeze({}),
  player: PLAYER_SETUP,
  falling: Object.freeze({}),
  hands: HANDS,
  prewarm: null,
});

// items: the page's items (setup-items.js). net: its multiplayer
// (net/setup-net.js). notice: the "Generating world…"
// message shown since Play, gone with the first frame.
export function startWorld(save, { win = window, items, net, notice = null, settings = MAIN_WORLD }) {
  game.save = save;
  game.mode = save.mode;
  $('#modeLbl').textContent = save.mode;
  items.resetForWorld(game.mode);
  const { view, failure } = openView(win, settings.view);
  if (failure) {
    notice?.remove();
    showNotice(NOTICES[failure], win.document);
    return;
  }
  const jobs = setupJobs(win, view.debug.workers);
  const world = createWorld({ scene: view.scene, seed: save.seed, hooks: { mpBroadcast: net.mpBroadcast }, jobs, ...settings.world });
  publishSetBlock(world, win);
  // The workers make the spawn's land while this thread sets up the rest.
  world.askSpawn();
  dressView(win, settings.view);
  // Music belongs to a world that can be drawn, not to the message that none can.
  if (settings.music) setupMusic($('#bg_music')).playNextTrack();
  net.enterWorld(save);
  const mode = () => game.mode;
  const { player, look, move, setHP, placeFeet } = setupPlayer({
    win, world, cam: view.cam, canvas: view.canvas, mode, items, settings: settings.player,
  });
  const physics = setupPhysics({ world, scene: view.scene, player, addInv: items.addInv, ...settings.falling });
  setupHands({ win, canvas: view.canvas, world, player, mode, items, sight, settings: settings.hands });
  placeFeet(world.spawn());
  items.showHotbar(game.mode);
  setHP(HEALTH.max);
  if (settings.prewarm) world.whenSpawned(() => prewarm(world, settings.prewarm));
  Object.assign(game, { world, player, look });
  game.frameLoop = startFrameLoop({
    win,
    game,
    settings: settings.view,
    steps: {
      ready: world.settled,
      whileWaiting: world.chunkMeshes.helpWorkers,
      move,
      ensureAround: () => world.ensureAround(player.pos.x, player.pos.z),
      remeshTick: (limit) => world.remeshTick(limit),
      phys: physics.phys,
      wTick: physics.wTick,
      ...net.frameSteps(player, save),
    },
    onFirstFrame: () => {
      notice?.remove();
      net.firstFrame();
    },
  });
}

// A start from the world screen: "Generating world…" is painted first, and
// a start that fails says so rather than leaving that message for ever.
export function startWorldFromMenu(save, options) {
  return afterNoticePainted(NOTICES.generating, (notice) => {
    try {
      startWorld(save, { ...options, notice });
    } catch (error) {
      notice.remove();
      showNotice(NOTICES.startFailed);
      throw error;
    }
  });
}

// Rebuilds that the spawn queued, worked off before the first frame rather
// than during the first seconds of play (with job workers, sent to them once
// the spawn's columns are all in; the first frame waits for them).
function prewarm(world, { passes, budget }) {
  world.chunkMeshes.releaseFar();
  for (let i = 0; i < passes; i++) world.remeshTick(budget, false);
}

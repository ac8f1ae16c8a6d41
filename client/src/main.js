// Entry of the main client page. Subsystems live beside it under
// world/, render/, player/, items/, shell/ and net/.
import { game, worldRunning } from './game.js';
import { setupItems } from './items/setup-items.js';
import { startJobs } from './jobs/setup-jobs.js';
import { setupNet } from './net/setup-net.js';
import { applyGraphicsSettings } from './render/graphics.js';
import { view } from './render/view.js';
import { markClientStarted } from './shell/client-status.js';
import { $, toggle } from './shell/dom.js';
import { installPageKeys } from './shell/keys.js';
import { setupMenus } from './shell/menus.js';
import { setupPauseMenu } from './shell/pause-menu.js';
import { pageStorage } from './shell/page-storage.js';
import { createWorldRecords } from './shell/world-records.js';
import { startWorldFromMenu } from './start-world.js';

const records = createWorldRecords({ storage: pageStorage(window), random: Math.random });
const items = setupItems({ win: window, mode: () => game.mode });
const net = setupNet({ win: window, game, view });
setupMenus({ records, startWorld: (save) => startWorldFromMenu(save, { items, net }) });
const { togglePause } = setupPauseMenu({
  win: window,
  game,
  canvas: () => view.canvas,
  settings: {
    quality(value) {
      applyGraphicsSettings(value, view);
      // The new fog may show released chunks: the frame loop, paused here,
      // would look only once play resumes.
      if (worldRunning()) game.world.chunkMeshes.recheck();
    },
    renderDistance(value) {
      if (!worldRunning()) return;
      game.world.streaming.renderDistance = value;
      game.world.ensureAround(game.player.pos.x, game.player.pos.z);
    },
  },
});
installPageKeys(window, {
  toggleDebug: () => toggle($('#debug')),
  invOpen: items.invOpen,
  toggleInv: items.toggleInv,
  selectByKey: items.selectByKey,
  worldRunning,
  togglePause,
});
// The job workers boot while the player is in the menus.
startJobs(window);
markClientStarted(document.documentElement, 'main');
// Browser tests install this function before load to reach the game's state; a player's page has none.
if (typeof window.__blokkitTest === 'function') window.__blokkitTest({ game, view, net });

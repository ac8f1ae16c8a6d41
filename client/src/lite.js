// Entry of the lite client page (served from sounds/index.html): the main
// page's subsystems with the lite settings, no pause menu and no debug panel.
import { game } from './game.js';
import { createItems } from './items/items.js';
import { setupItems } from './items/setup-items.js';
import { NO_TOOL_RULES } from './items/stacks.js';
import { startJobs } from './jobs/setup-jobs.js';
import { setupNet } from './net/setup-net.js';
import { LITE_CRAFTING, LITE_EMPTY_LIST, LITE_ITEMS, LITE_REGISTRY, LITE_WORLD } from './lite-settings.js';
import { view } from './render/view.js';
import { markClientStarted } from './shell/client-status.js';
import { setupCreateToggle } from './shell/create-toggle.js';
import { installPageKeys } from './shell/keys.js';
import { setupMenus } from './shell/menus.js';
import { pageStorage } from './shell/page-storage.js';
import { createWorldRecords } from './shell/world-records.js';
import { startWorldFromMenu } from './start-world.js';

const records = createWorldRecords({ storage: pageStorage(window), random: Math.random });
const items = setupItems({
  win: window,
  mode: () => game.mode,
  items: createItems({ registry: LITE_REGISTRY, stackRules: NO_TOOL_RULES, settings: LITE_ITEMS }),
  crafting: LITE_CRAFTING,
});
const net = setupNet({ win: window, game, view });
const createForm = setupCreateToggle(window);
setupMenus({
  records,
  startWorld: (save) => startWorldFromMenu(save, { items, net, settings: LITE_WORLD }),
  variant: { emptyList: LITE_EMPTY_LIST, onCreated: createForm.hide, onCancel: createForm.hide },
});
// No F3 and no pause: Escape only closes the inventory screen.
installPageKeys(window, { invOpen: items.invOpen, toggleInv: items.toggleInv, selectByKey: items.selectByKey });
// The job workers boot while the player is in the menus.
startJobs(window);
markClientStarted(document.documentElement, 'lite');
// Browser tests install this function before load to reach the game's state; a player's page has none.
if (typeof window.__blokkitTest === 'function') window.__blokkitTest({ game, view, net });

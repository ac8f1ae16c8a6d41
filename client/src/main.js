// Entry of the main client page. Subsystems live beside it under
// world/, render/, player/, items/, shell/ and net/.
import { game, worldRunning } from './game.js';
import { setupItems } from './items/setup-items.js';
import { markClientStarted } from './shell/client-status.js';
import { $, toggle } from './shell/dom.js';
import { installPageKeys } from './shell/keys.js';
import { setupMenus } from './shell/menus.js';
import { afterNoticePainted, NOTICES } from './shell/page-notice.js';
import { pageStorage } from './shell/page-storage.js';
import { createWorldRecords } from './shell/world-records.js';
import { startWorld } from './start-world.js';

const records = createWorldRecords({ storage: pageStorage(window), random: Math.random });
const items = setupItems({ win: window, mode: () => game.mode });
setupMenus({
  records,
  startWorld: (save) => afterNoticePainted(NOTICES.generating, (notice) => startWorld(save, { items, notice })),
});
installPageKeys(window, {
  toggleDebug: () => toggle($('#debug')),
  invOpen: items.invOpen,
  toggleInv: items.toggleInv,
  selectByKey: items.selectByKey,
  worldRunning,
});
markClientStarted(document.documentElement, 'main');

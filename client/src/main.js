// Entry of the main client page. Subsystems live beside it under
// world/, render/, player/, items/, shell/ and net/.
import { startWorld } from './render/start-world.js';
import { markClientStarted } from './shell/client-status.js';
import { $, toggle } from './shell/dom.js';
import { installPageKeys } from './shell/keys.js';
import { setupMenus } from './shell/menus.js';
import { afterNoticePainted, NOTICES } from './shell/page-notice.js';
import { pageStorage } from './shell/page-storage.js';
import { createWorldRecords } from './shell/world-records.js';

const records = createWorldRecords({ storage: pageStorage(window), random: Math.random });
setupMenus({
  records,
  startWorld: (save) => afterNoticePainted(NOTICES.generating, (notice) => startWorld(save, { notice })),
});
installPageKeys(window, { toggleDebug: () => toggle($('#debug')) });
markClientStarted(document.documentElement, 'main');

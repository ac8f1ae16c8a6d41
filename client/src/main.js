// Entry of the main client page. Subsystems live beside it under
// world/, render/, player/, items/, shell/ and net/.
import { markClientStarted } from './shell/client-status.js';

markClientStarted(document.documentElement, 'main');

// Entry of the lite client page (served from sounds/index.html).
import { markClientStarted } from './shell/client-status.js';

markClientStarted(document.documentElement, 'lite');

// A message over the whole window where the game view would be.
import { element } from './dom.js';

export const NOTICES = Object.freeze({
  generating: 'Generating world\u2026',
  noLibrary:
    'The 3D library could not be loaded, so the world cannot be drawn. ' +
    'The game fetches it from the internet at start: check the connection and open the game again.',
  startFailed: 'The world could not be started. Reload the page to try again.',
  noWebGL:
    'This browser could not start WebGL, so the world cannot be drawn. ' +
    'Turn on hardware acceleration in the browser settings, or open the game in another browser.',
});

export function showNotice(text, doc = document) {
  const notice = element('div', { className: 'pageNotice', text });
  doc.body.append(notice);
  return notice;
}

// Shows `text`, lets the browser paint it, then runs `work`: long synchronous
// work would otherwise freeze the page before the text ever appears.
export function afterNoticePainted(text, work, win = window) {
  const notice = showNotice(text, win.document);
  win.requestAnimationFrame(() => win.setTimeout(() => work(notice), 0));
  return notice;
}

// The create form of a world screen that keeps it behind a button: each press
// shows or hides it, and a shown form is brought into view.
import { $, show } from './dom.js';

export function setupCreateToggle(win, { button = '#btnOpenCreate', form = '#createForm' } = {}) {
  const doc = win.document;
  const box = $(form, doc);
  $(button, doc).addEventListener('click', () => {
    const showing = box.hidden;
    show(box, showing);
    // Once the click is handled, so that the scroll sees the form laid out.
    if (showing) win.setTimeout(() => box.scrollIntoView({ behavior: 'smooth', block: 'center' }), 0);
  });
  return { hide: () => show(box, false) };
}

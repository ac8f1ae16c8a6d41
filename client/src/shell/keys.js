// The page's one key handler, installed at load before anything a world start
// adds. Keys go by physical code; the inventory, hotbar digits and pause join
// the steps here.
// actions: { toggleDebug }; a page without a debug panel leaves it out, and F3
// then keeps the browser's own action.
export function pageKey(event, actions) {
  if (event.code === 'F3' && actions.toggleDebug) {
    event.preventDefault();
    actions.toggleDebug();
  }
}
export function installPageKeys(win, actions) {
  win.addEventListener('keydown', (event) => pageKey(event, actions));
}

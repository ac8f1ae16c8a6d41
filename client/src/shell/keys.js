// The page's one key handler, installed at load before anything a world start
// adds. Keys go by physical code, except that digits select by their character.
// Auto-repeated presses count like any other.

// actions, each optional so a page leaves out what it lacks:
//   toggleDebug()       F3; without it F3 keeps the browser's own action
//   invOpen()           whether the inventory screen is open
//   toggleInv(v)        open, close or flip the inventory screen
//   selectByKey(event)  hotbar selection by a main-row digit
//   togglePause()       Escape while a world runs; worldRunning() says whether one does
export function pageKey(event, actions) {
  if (event.code === 'F3' && actions.toggleDebug) {
    event.preventDefault();
    actions.toggleDebug();
    return;
  }
  if (isTyping(event)) return;
  const open = actions.invOpen?.() ?? false;
  if (open && event.code !== 'KeyE' && event.code !== 'Escape') return;
  if (event.code.startsWith('Digit')) actions.selectByKey?.(event);
  if (event.code === 'KeyE') actions.toggleInv?.();
  if (event.code === 'Escape') {
    if (open) actions.toggleInv?.(false);
    else if (actions.worldRunning?.()) actions.togglePause?.();
  }
}
// Keys typed into a text field are text: an "e" in a world name must not
// open the inventory, nor a digit in a seed move the hotbar selection.
export function isTyping(event) {
  const el = event.target;
  return Boolean(el && (el.isContentEditable || el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && el.type === 'text')));
}

export function installPageKeys(win, actions) {
  win.addEventListener('keydown', (event) => pageKey(event, actions));
}

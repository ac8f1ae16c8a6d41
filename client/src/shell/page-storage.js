// The page's local storage. Where the browser disables it, reading
// window.localStorage throws; the menus then get an empty storage that refuses
// every write, so they still work and Create says that nothing was saved.
const REFUSING_STORAGE = Object.freeze({
  length: 0,
  key: () => null,
  getItem: () => null,
  setItem() {
    throw new Error('local storage is not available');
  },
  removeItem() {},
});
export function pageStorage(win) {
  try {
    return win.localStorage ?? REFUSING_STORAGE;
  } catch {
    return REFUSING_STORAGE;
  }
}

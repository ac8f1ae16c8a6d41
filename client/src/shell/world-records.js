// World records: the settings a world was created with, one JSON item per
// world in the page's local storage. Blocks are never stored; every start
// regenerates the terrain from the record. Storage and the random source are
// passed in, so these rules run without a browser.
export const WORLD_PREFIX = 'bkt_world_';
export const WORLD_SLOTS = 3;
export const DEFAULT_PLAYER_NAME = 'Player';
export const REFUSALS = Object.freeze({
  slotsFull: 'Max 3 worlds. Delete one to create another.',
  nameTaken: 'World with this name already exists.',
  notSaved: 'The world could not be saved: the browser refused to store it.',
});
const worldKey = (name) => WORLD_PREFIX + name;
const nameOfKey = (key) => key.slice(WORLD_PREFIX.length);
const isBlank = (value) => value === undefined || value === null || value === '';
// parseInt's reading: leading blanks skipped, an optional sign, then the digits
// up to the first other character. No leading digits (or too many to hold)
// gives null, which the terrain treats as 0.
export function parseSeed(text) {
  const seed = Number.parseInt(text, 10);
  return Number.isFinite(seed) ? seed : null;
}
// An empty field draws a random name; blanks only are trimmed to the empty name.
export const worldNameFrom = (field, rndWorld) => (field === '' ? rndWorld() : field).trim();
export const seedFrom = (field, rndSeed) => (field === '' ? rndSeed() : parseSeed(field));
// Taken as typed, not trimmed.
export const playerNameFrom = (field) => (field === '' ? DEFAULT_PLAYER_NAME : field);
// Anything but a JSON object counts as unreadable: a bare number or list is no
// world to list or start.
export function parseRecord(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}
export const rowTitle = (save) => (isBlank(save.name) ? 'world' : String(save.name));
export const rowDetails = (save) =>
  `mode: ${save.mode} • mp: ${isBlank(save.mp) ? 'sp' : save.mp} • seed: ${save.seed}`;
export const deleteQuestion = (row) => `Delete "${row.keyName}"?`;
// storage: the Web Storage interface (length, key, getItem, setItem, removeItem).
// random: a uniform source in [0, 1).
export function createWorldRecords({ storage, random }) {
  const rndWorld = () => `world_${Math.floor(1000 + random() * 9000)}`;
  const rndSeed = () => Math.floor(random() * 0x7fffffff);
  // Plain character-code order: "World" before "world", "world_10" before "world_9".
  function wKeys() {
    const keys = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key.startsWith(WORLD_PREFIX)) keys.push(key);
    }
    return keys.sort();
  }
  const wLoad = (key) => parseRecord(storage.getItem(key));
  const wDel = (name) => storage.removeItem(worldKey(name));
  // One row per readable record, in key order. A row deletes by its own key,
  // so a record whose name field differs from its key never removes another world.
  function worldRows(keys = wKeys()) {
    return keys
      .map((key) => ({ keyName: nameOfKey(key), save: wLoad(key) }))
      .filter((row) => row.save !== null)
      .map((row) => ({ ...row, title: rowTitle(row.save), details: rowDetails(row.save) }));
  }
  // form: the create form's field values { name, mode, seed, mp, nickname }.
  // Returns { save } when stored, or { refusal } with the text to show.
  function createWorld(form) {
    if (wKeys().length >= WORLD_SLOTS) return { refusal: REFUSALS.slotsFull };
    const name = worldNameFrom(form.name, rndWorld);
    const mode = form.mode;
    const seed = seedFrom(form.seed, rndSeed);
    const mp = form.mp;
    if (storage.getItem(worldKey(name)) !== null) return { refusal: REFUSALS.nameTaken };
    const save = { name, mode, seed, mp, playerName: playerNameFrom(form.nickname) };
    try {
      storage.setItem(worldKey(name), JSON.stringify(save));
    } catch {
      // Full or disabled storage: nothing was written, so nothing gets listed.
      return { refusal: REFUSALS.notSaved };
    }
    return { save };
  }
  return { wKeys, wLoad, wDel, worldRows, rndWorld, rndSeed, createWorld };
}

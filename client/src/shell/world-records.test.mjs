import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageStorage } from './page-storage.js';
import { createWorldRecords, deleteQuestion, parseSeed, REFUSALS } from './world-records.js';

// The Web Storage interface over a Map, in insertion order like a browser's
// (which is why wKeys must sort). refuseWrites stands for a full or disabled storage.
function memoryStorage(items = {}, { refuseWrites = false } = {}) {
  const map = new Map(Object.entries(items));
  return {
    get length() {
      return map.size;
    },
    key: (i) => [...map.keys()][i] ?? null,
    getItem: (key) => (map.has(key) ? map.get(key) : null),
    setItem(key, value) {
      if (refuseWrites) throw new Error('QuotaExceededError');
      map.set(key, String(value));
    },
    removeItem: (key) => map.delete(key),
    items: () => Object.fromEntries(map),
  };
}
// A random source that plays back the given values.
const playback = (...values) => () => values.shift();
const record = (name, more = {}) => JSON.stringify({ name, mode: 'creative', seed: 1, mp: 'sp', playerName: 'Player', ...more });
const form = (fields = {}) => ({ name: 'w', mode: 'survival', seed: '7', mp: 'sp', nickname: '', ...fields });
function setup(items, { random = Math.random, refuseWrites } = {}) {
  const storage = memoryStorage(items, { refuseWrites });
  return { storage, records: createWorldRecords({ storage, random }) };
}

describe('seed field', () => {
  const cases = [
    ['12abc', 12], ['3.7', 3], ['-5', -5], ['+8', 8], ['0042x', 42], ['  19 ', 19], ['1e9', 1],
    ['abc', null], ['   ', null], ['-', null], ['x12', null], ['9'.repeat(400), null],
  ];
  for (const [text, seed] of cases) {
    test(`${JSON.stringify(text.slice(0, 12))} reads as ${seed}`, () => assert.equal(parseSeed(text), seed));
  }
  test('an empty field draws floor(r × 2147483647)', () => {
    for (const [r, seed] of [[0, 0], [0.5, 1073741823], [1 - 2 ** -53, 2147483646]]) {
      const { records } = setup({}, { random: playback(0, r) });
      assert.equal(records.createWorld(form({ name: '', seed: '' })).save.seed, seed);
    }
  });
});

describe('world name', () => {
  const cases = [
    ['an empty field draws a random name', '', [0.5], 'world_5500'],
    ['the lowest random name', '', [0], 'world_1000'],
    ['the highest random name', '', [1 - 2 ** -53], 'world_9999'],
    ['typed names are trimmed', '  my world \t', [], 'my world'],
    ['blanks only give the empty name, not a random one', '   ', [], ''],
    ['markup stays text', '<b>x</b>', [], '<b>x</b>'],
  ];
  for (const [title, field, randoms, name] of cases) {
    test(title, () => {
      const { records, storage } = setup({}, { random: playback(...randoms, 0) });
      assert.equal(records.createWorld(form({ name: field })).save.name, name);
      assert.ok(storage.getItem(`bkt_world_${name}`));
    });
  }
  test('names are case-sensitive: "World" beside "world" is a new world', () => {
    const { records } = setup({ bkt_world_world: record('world') });
    assert.equal(records.createWorld(form({ name: 'World' })).save.name, 'World');
  });
});

describe('Create', () => {
  test('stores the fields in their order, the nickname as typed or "Player"', () => {
    const { records, storage } = setup({});
    records.createWorld(form({ name: 'a', mode: 'creative', seed: 'abc', mp: 'host', nickname: ' Ann ' }));
    records.createWorld(form({ name: 'b', seed: '-5', mp: 'join', nickname: '' }));
    assert.deepEqual(storage.items(), {
      bkt_world_a: '{"name":"a","mode":"creative","seed":null,"mp":"host","playerName":" Ann "}',
      bkt_world_b: '{"name":"b","mode":"survival","seed":-5,"mp":"join","playerName":"Player"}',
    });
  });
  const refusals = [
    ['three keys, one of them unreadable, fill the slots', { bkt_world_a: record('a'), bkt_world_b: 'not json', bkt_world_c: record('c') }, form(), REFUSALS.slotsFull],
    ['an existing name is refused', { bkt_world_w: record('w') }, form({ name: ' w ' }), REFUSALS.nameTaken],
    ['an existing empty name is refused', { bkt_world_: record('') }, form({ name: '  ' }), REFUSALS.nameTaken],
  ];
  for (const [title, items, fields, refusal] of refusals) {
    test(`${title} and nothing is written`, () => {
      const { records, storage } = setup(items);
      assert.deepEqual(records.createWorld(fields), { refusal });
      assert.deepEqual(storage.items(), items);
    });
  }
  test('a random name that meets an existing world is refused', () => {
    const { records } = setup({ bkt_world_world_5500: record('world_5500') }, { random: playback(0.5, 0) });
    assert.deepEqual(records.createWorld(form({ name: '' })), { refusal: REFUSALS.nameTaken });
  });
  test('a storage that refuses the write lists nothing and says so', () => {
    const { records } = setup({}, { refuseWrites: true });
    assert.deepEqual(records.createWorld(form()), { refusal: REFUSALS.notSaved });
    assert.deepEqual(records.wKeys(), []);
  });
  test('a page whose local storage is disabled gets a storage that refuses writes', () => {
    const win = Object.defineProperty({}, 'localStorage', {
      get() {
        throw new Error('SecurityError');
      },
    });
    const records = createWorldRecords({ storage: pageStorage(win), random: Math.random });
    assert.deepEqual(records.createWorld(form()), { refusal: REFUSALS.notSaved });
    assert.deepEqual(records.worldRows(), []);
  });
});

describe('world list', () => {
  test('wKeys: only world keys, in character-code order', () => {
    const names = ['world_9', 'world', 'World', 'world_10', '', '<b>x</b>'];
    const items = Object.fromEntries(names.map((name) => [`bkt_world_${name}`, record(name)]));
    const { records } = setup({ ...items, other: '1', bkt_World_x: '{}', xbkt_world_y: '{}' });
    assert.deepEqual(records.wKeys(), ['bkt_world_', 'bkt_world_<b>x</b>', 'bkt_world_World', 'bkt_world_world', 'bkt_world_world_10', 'bkt_world_world_9']);
  });
  test('wLoad reads objects only; anything else counts as unreadable', () => {
    const texts = { a: record('a'), b: 'not json', c: 'null', d: '5', e: '[1]', f: '"x"', g: '{}' };
    const { records } = setup(Object.fromEntries(Object.entries(texts).map(([k, v]) => [`bkt_world_${k}`, v])));
    const loaded = Object.keys(texts).map((k) => records.wLoad(`bkt_world_${k}`));
    assert.deepEqual(loaded, [JSON.parse(texts.a), null, null, null, null, null, {}]);
    assert.equal(records.wLoad('bkt_world_missing'), null);
  });
  test('rows skip unreadable records and show names and details as the list does', () => {
    const { records } = setup({
      bkt_world_b: record('b', { mp: 'host', seed: null }),
      bkt_world_a: 'not json',
      bkt_world_: record('', { mp: '' }),
      bkt_world_c: JSON.stringify({ mode: 'survival', seed: 3 }),
    });
    const rows = records.worldRows().map(({ keyName, title, details }) => [keyName, title, details]);
    assert.deepEqual(rows, [
      ['', 'world', 'mode: creative • mp: sp • seed: 1'],
      ['b', 'b', 'mode: creative • mp: host • seed: null'],
      ['c', 'world', 'mode: survival • mp: sp • seed: 3'],
    ]);
  });
  test('a row deletes its own key, even when the record names another world', () => {
    const { records, storage } = setup({ bkt_world_a: record('b'), bkt_world_b: record('b') });
    const [first] = records.worldRows();
    assert.equal(deleteQuestion(first), 'Delete "a"?');
    records.wDel(first.keyName);
    assert.deepEqual(Object.keys(storage.items()), ['bkt_world_b']);
  });
});

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { storeChunks } from '../../test-support/store-chunks.mjs';
import { createChunkStore, key, keyText, packKey, unpackKey } from './chunks.js';

const STONE = 3;
const SAND = 6;
const WATER = 9;
const GLASS = 5;

// A store whose hooks record what they were asked to do.
function recordingStore() {
  const calls = { tryFall: [], sent: [] };
  const store = createChunkStore({
    hooks: {
      tryFall: (x, y, z) => calls.tryFall.push([x, y, z]),
      mpBroadcast: (message) => calls.sent.push(message),
    },
  });
  return { store, calls };
}

const queued = (store) => [...store.toBuild].map(keyText);
const cellOf = (store, cx, cy, cz, lx, ly, lz) => store.cells(packKey(cx, cy, cz), new Uint8Array(8192))?.[(ly * 16 + lz) * 16 + lx];

describe('chunk keys', () => {
  test('pack and unpack every coordinate, far ones included', () => {
    const cases = [[0, 0, 0], [-1, 0, 3], [4095, 7, -4096], [-4097, 0, 0], [0, -9, 0], [0, 8, 0], [1e9, 3, -1e9]];
    for (const coords of cases) {
      const k = packKey(...coords);
      assert.deepEqual(unpackKey(k), coords);
      assert.equal(keyText(k), key(...coords));
    }
    assert.equal(key(-1, 0, 3), '-1,0,3');
    assert.equal(new Set(cases.map((c) => packKey(...c))).size, cases.length);
  });
});

describe('idAt and the cell layout', () => {
  test('negative positions lie in the chunk below them, at non-negative local coordinates', () => {
    const { store } = recordingStore();
    store.setBlock(-1, 5, -16, STONE, true);
    assert.equal(cellOf(store, -1, 0, -1, 15, 5, 0), STONE);
    assert.equal(store.idAt(-1, 5, -16), STONE);
    assert.equal(store.idAt(-1, 5, -17), 0);
  });

  test('reads air below y = 0, from y = 32 up and where no chunk exists', () => {
    const { store } = recordingStore();
    for (const y of [-1, 32, 40]) store.setBlock(3, y, 3, STONE, true);
    assert.equal(cellOf(store, 0, -1, 0, 3, 31, 3), STONE);
    assert.equal(cellOf(store, 0, 1, 0, 3, 0, 3), STONE);
    for (const y of [-1, 32, 40]) assert.equal(store.idAt(3, y, 3), 0);
    assert.equal(store.idAt(1000, 5, 1000), 0);
  });
});

describe('setBlock', () => {
  test('queues its own chunk and each neighbour across a border it touches, in order', () => {
    const cases = [
      [[5, 5, 5], ['0,0,0']],
      [[0, 5, 0], ['0,0,0', '-1,0,0', '0,0,-1']],
      [[15, 31, 15], ['0,0,0', '1,0,0', '0,0,1', '0,1,0']],
      [[-16, 0, 7], ['-1,0,0', '-2,0,0', '-1,-1,0']],
      [[5, 32, 5], ['0,1,0', '0,0,0']],
    ];
    for (const [[x, y, z], expected] of cases) {
      const { store } = recordingStore();
      store.setBlock(x, y, z, STONE, true);
      assert.deepEqual(queued(store), expected, `cell ${x},${y},${z}`);
    }
  });

  test('the water guard refuses only local non-air writes into water', () => {
    const cases = [
      ['local sand', SAND, false, WATER, false],
      ['local air', 0, false, 0, true],
      ['received sand', SAND, true, SAND, false],
    ];
    for (const [name, id, fromNet, stored, sent] of cases) {
      const { store, calls } = recordingStore();
      store.setBlock(2, 10, 2, WATER, true);
      store.toBuild.clear();
      store.setBlock(2, 10, 2, id, fromNet);
      assert.equal(store.idAt(2, 10, 2), stored, name);
      assert.equal(store.toBuild.size, stored === WATER ? 0 : 1, name);
      assert.deepEqual(calls.sent, sent ? [{ t: 'edit', x: 2, y: 10, z: 2, id }] : [], name);
    }
  });

  test('air over air still stores, queues and sends, but starts no falls', () => {
    const { store, calls } = recordingStore();
    store.setBlock(-3, 0, 4, 0);
    assert.ok(store.hasChunk(packKey(-1, 0, 0)));
    assert.deepEqual(queued(store), ['-1,0,0', '-1,-1,0']);
    assert.deepEqual(calls.sent, [{ t: 'edit', x: -3, y: 0, z: 4, id: 0 }]);
    assert.deepEqual(calls.tryFall, []);
  });

  test('a block that became air lets its six neighbours fall, in order', () => {
    const { store, calls } = recordingStore();
    store.setBlock(4, 7, 4, STONE, true);
    store.setBlock(4, 7, 4, 0, true);
    assert.deepEqual(calls.tryFall, [[5, 7, 4], [3, 7, 4], [4, 8, 4], [4, 6, 4], [4, 7, 5], [4, 7, 3]]);
    assert.deepEqual(calls.sent, []);
  });

  test('falls run inside the breaking call and only the broken block is sent', () => {
    const { store, calls } = recordingStore();
    const fell = [];
    store.hooks.tryFall = (x, y, z) => {
      if (store.idAt(x, y, z) !== SAND || store.idAt(x, y - 1, z) !== 0) return;
      fell.push(y);
      store.setBlock(x, y, z, 0, true);
    };
    store.setBlock(1, 4, 1, STONE, true);
    for (const y of [5, 6, 7]) store.setBlock(1, y, 1, SAND, true);
    store.setBlock(1, 4, 1, 0);
    assert.deepEqual(fell, [5, 6, 7]);
    for (const y of [4, 5, 6, 7]) assert.equal(store.idAt(1, y, 1), 0);
    assert.deepEqual(calls.sent, [{ t: 'edit', x: 1, y: 4, z: 1, id: 0 }]);
  });

  test('drops writes that name no cell or no registry id', () => {
    const bad = [
      [1.5, 2, 3, STONE],
      [1, '2', 3, STONE],
      [NaN, 2, 3, STONE],
      [1, 2, Infinity, STONE],
      [1, 2, 3, 15],
      [1, 2, 3, -1],
      [1, 2, 3, 2.5],
      [1, 2, 3, '3'],
      [1, 2, 3, undefined],
    ];
    for (const args of bad) {
      const { store, calls } = recordingStore();
      store.setBlock(...args, true);
      store.setBlock(...args, false);
      assert.equal(store.world.size + store.toBuild.size + calls.sent.length, 0, JSON.stringify(args));
    }
  });
});

describe('writePattern', () => {
  test('leaves what one setBlock per cell leaves: bytes, queue, new chunks, falls, changed chunks', () => {
    // Crosses chunk borders in x, z and y, writes air over blocks (falls),
    // the same id again (no change) and cells far below the world.
    const pattern = [
      [0, 0, 0, STONE], [1, 0, 0, SAND], [-1, 0, 0, STONE], [0, 0, -1, 0], [0, 1, 0, STONE],
      [-2, 2, 1, SAND], [0, -40, 0, STONE], [1, 0, 0, 0], [0, 0, 0, STONE], [2, 1, -2, 0],
    ];
    const flat = Int32Array.from(pattern.flat());
    for (const [x, y, z] of [[15, 31, 0], [-16, 0, 17], [4, 5, 4]]) {
      const runs = [recordingStore(), recordingStore()];
      for (const { store } of runs) {
        store.setBlock(x, y, z - 1, STONE, true);
        store.setBlock(x + 2, y + 1, z - 2, SAND, true);
        store.setBlock(x + 50, y, z, STONE, true);
        store.toBuild.clear();
      }
      const clocks = runs.map(({ store }) => new Map(store.changedAt));
      runs[0].store.writePattern(x, y, z, flat);
      for (const [dx, dy, dz, id] of pattern) runs[1].store.setBlock(x + dx, y + dy, z + dz, id, true);
      const [fast, slow] = runs.map(({ store, calls }, i) => ({
        world: storeChunks(store),
        queued: queued(store),
        calls,
        changed: [...store.changedAt].filter(([k, at]) => at !== clocks[i].get(k)).map(([k]) => keyText(k)).sort(),
      }));
      assert.deepEqual(fast, slow, `pattern at ${x},${y},${z}`);
      assert.ok(fast.changed.length > 1 && fast.calls.tryFall.length > 0);
    }
  });
});

describe('received edits into a packed chunk', () => {
  // Chunk (0, 0, 0) of stone below y = 10 and `sand` layers of sand on it,
  // packed; the store counts 10 bytes a patched cell, 100 a patch and 1,000
  // a chunk received edits made plain.
  const bound = { chunkBytes: 0, cellBytes: 10, patchBytes: 100, plainBytes: 1000 };
  function packedStone(peers = { ...bound, mostBytes: 1e9 }, sand = 0) {
    const store = createChunkStore({ packed: { most: 2048, patches: 3 }, peers });
    store.chunkAt(0, 0, 0).fill(STONE, 0, 10 * 256).fill(SAND, 10 * 256, (10 + sand) * 256);
    assert.ok(store.pack(packKey(0, 0, 0)));
    return store;
  }
  const kind = (store) => store.held.get(packKey(0, 0, 0))?.kind ?? 'plain';
  const column = (store) => Array.from({ length: 12 }, (_, y) => store.idAt(1, y, 2));

  test('are patched in: read in place, counted, folded in by a thaw and a repack; past the patch\'s room the chunk turns plain, counted until packed again', () => {
    const store = packedStone();
    store.receiveBlock(1, 9, 2, 0);
    store.receiveBlock(1, 11, 2, SAND);
    store.receiveBlock(1, 11, 2, GLASS);
    assert.deepEqual(column(store), [...Array(9).fill(STONE), 0, 0, GLASS]);
    assert.deepEqual([kind(store), store.peerBytes()], ['packed', 120], 'two cells patched');
    store.receiveBlock(2, 0, 2, 0);
    store.receiveBlock(3, 0, 2, 0);
    assert.deepEqual([kind(store), store.peerBytes()], ['plain', 1000], 'the fourth cell');
    assert.deepEqual([store.idAt(2, 0, 2), store.idAt(3, 0, 2), store.idAt(4, 0, 2)], [0, 0, STONE]);
    assert.ok(store.pack(packKey(0, 0, 0)));
    assert.deepEqual([kind(store), store.peerBytes()], ['packed', 0]);
    assert.deepEqual(column(store), [...Array(9).fill(STONE), 0, 0, GLASS]);
    // A thaw folds the patch in and its cells leave the count.
    store.receiveBlock(5, 5, 5, SAND);
    store.setBlock(6, 5, 5, SAND, true);
    assert.deepEqual([kind(store), store.peerBytes(), store.idAt(5, 5, 5)], ['plain', 0, SAND]);
  });

  test('a patch without room in the bound is refused; the falls a received edit starts read the chunk without thawing it', () => {
    const store = packedStone({ ...bound, mostBytes: 115 });
    const read = [];
    store.hooks.tryFall = (x, y, z) => read.push(store.idAt(x, y, z), store.idAt(x, y - 1, z));
    store.receiveBlock(1, 5, 2, 0);
    store.receiveBlock(1, 6, 2, 0);
    assert.deepEqual([kind(store), store.refused, store.idAt(1, 6, 2)], ['packed', 1, STONE]);
    assert.deepEqual(read, [STONE, STONE, STONE, STONE, STONE, 0, STONE, STONE, STONE, STONE, STONE, STONE]);
  });

  test('a chunk the falls of a received break thaw counts as plain until packed again, past the bound too, as falls are never refused; one the world thaws does not', () => {
    const store = packedStone({ ...bound, mostBytes: 500 }, 1);
    store.hooks.tryFall = (x, y, z) => {
      if (store.idAt(x, y, z) === SAND && store.idAt(x, y - 1, z) === 0) store.setBlock(x, y, z, 0, true);
    };
    store.receiveBlock(1, 9, 2, 0);
    assert.deepEqual([kind(store), store.peerBytes(), store.idAt(1, 10, 2)], ['plain', 1000, 0]);
    store.receiveBlock(100, 5, 0, STONE);
    assert.deepEqual([store.refused, store.hasChunk(packKey(6, 0, 0))], [1, false], 'no room left');
    assert.ok(store.pack(packKey(0, 0, 0)));
    assert.equal(store.peerBytes(), 0);
    // Patched full, a received edit past the patch has no room to make it plain.
    for (const x of [3, 4, 5, 6]) store.receiveBlock(x, 0, 0, GLASS);
    assert.deepEqual([kind(store), store.peerBytes(), store.refused], ['packed', 130, 2]);
    store.setBlock(3, 9, 3, 0, true);
    assert.deepEqual([kind(store), store.peerBytes(), store.idAt(5, 0, 0), store.idAt(6, 0, 0)], ['plain', 0, GLASS, STONE]);
  });
});

describe('the peers\' bound the store keeps by default', () => {
  test('stops a flood of far chunks at tens of megabytes of heap, and lets an hour of honest building through', () => {
    // Each far edit makes a chunk, a sparse cell and a record of its column,
    // which take about 500 to 600 bytes of heap in Node (far-flood-bench.mjs):
    // the 40 MB bound must stop such a flood somewhere between 30 and 120
    // thousand chunks.
    const flood = createChunkStore();
    let kept = 0;
    while (flood.refused === 0) flood.receiveBlock(1_000_000 + 16 * kept++, 5, 0, STONE);
    assert.ok(kept > 30_000 && kept < 120_000, `far chunks kept: ${kept}`);
    // A friend building a wall one block thick at 120 edits a second for an
    // hour, every edit a new cell where this page has generated nothing.
    const wall = createChunkStore();
    for (let i = 0; i < 120 * 3600; i++) wall.receiveBlock(5000 + (i % 16) + 16 * Math.floor(i / 256), (i >> 4) % 16, 0, STONE);
    assert.equal(wall.refused, 0);
  });
});

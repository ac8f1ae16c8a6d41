import assert from 'node:assert/strict';
import { test } from 'node:test';
import { packCells, unpackCells } from './chunk-codec.js';
import { createChunkStore, packKey } from './chunks.js';
import { createTerrain, genChunk, genCol } from './terrain.js';

const [STONE, GLASS, LEAVES] = [3, 5, 8];
const CELLS = 8192;

// The cells of generated chunk (cx, 0, cz) of seed 0; `then` may write more.
function generated(cx, cz, then = () => {}) {
  const gen = createTerrain(createChunkStore(), { seed: 0, trees: () => 1 });
  genChunk(gen, cx, cz);
  then(gen);
  return gen.store.cells(packKey(cx, 0, cz), new Uint8Array(CELLS));
}

// Runs of the given lengths, each of the next id in `ids`, to the chunk's end.
function runs(lengths, ids) {
  const cells = new Uint8Array(CELLS);
  let i = 0;
  for (let r = 0; i < CELLS; r++) {
    const end = Math.min(CELLS, i + lengths[r % lengths.length]);
    cells.fill(ids[r % ids.length], i, end);
    i = end;
  }
  return cells;
}

test('packed cells unpack to the same bytes', () => {
  let seed = 1;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  // [case, cells]
  const cases = [
    ['all air', new Uint8Array(CELLS)],
    ['land with hills', generated(0, 0)],
    ['sea', generated(-30, -25)],
    // The tree grows on column (79, 8) of chunk 4; its crown reaches into chunk 5.
    ['the side of a tree across a border', generated(5, 0, (gen) => {
      genChunk(gen, 4, 0);
      gen.treeDraw = () => 0;
      genCol(gen, 79, 8);
    })],
    ['a chunk full of edits', generated(0, 0).map((id, i) => (i % 7 === 0 ? [0, GLASS, LEAVES, STONE, 14][i % 5] : id))],
    ['runs at every length the bytes switch at', runs([1, 14, 15, 16, 17, 142, 143, 144, 145, 3000], [STONE, 250, 0, 15])],
    ['random bytes', new Uint8Array(CELLS).map(() => Math.floor(random() * 256))],
  ];
  for (const [name, cells] of cases) {
    const packed = packCells(cells);
    const back = unpackCells(packed, new Uint8Array(CELLS).fill(77));
    assert.ok(Buffer.from(back).equals(Buffer.from(cells)), name);
    assert.equal(packCells(cells, packed.length), packed, `${name}: within its own length`);
    assert.equal(packCells(cells, packed.length - 1), null, `${name}: one byte short`);
  }
});

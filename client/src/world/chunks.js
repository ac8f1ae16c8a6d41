// Chunk store: the world's block ids in chunk arrays, read with idAt and
// changed only through setBlock (receiveBlock for other players' edits),
// which also queues the touched chunks for rebuilding and calls the
// falling-blocks and multiplayer hooks. Composed here of its parts: the
// chunks in their forms (held-chunks.js), the writers' rules
// (chunk-writers.js), the cells generation keeps (edited-cells.js) and the
// peers' count (peer-bound.js). Chunk keys and sizes live in chunk-keys.js
// and are re-exported, as most of the client reaches them here.
import { REGISTRY } from './blocks.js';
import { CHUNK_DIMS, columnKey, packKey } from './chunk-keys.js';
import { createWriters } from './chunk-writers.js';
import { createEditedCells } from './edited-cells.js';
import { createChunkTable, PACKED, SPARSE } from './held-chunks.js';
import { createPeerCount, PEER_BOUND } from './peer-bound.js';

export { CHD, CHH, CHUNK_DIMS, CHW, columnKey, key, keyText, packKey, unpackKey } from './chunk-keys.js';

const noop = () => {};

// sparse: SPARSE, or { most: 0 } for a store that gives every chunk an array;
// packed: PACKED, or { most: 0 } for a store that never packs a chunk (both
// yardsticks for tests and benchmarks). peers: what received edits may
// make the store hold (peer-bound.js).
export function createChunkStore({
  dims = CHUNK_DIMS, registry = REGISTRY, hooks = {}, sparse = SPARSE, packed = PACKED, peers = PEER_BOUND,
} = {}) {
  const { CHW: W, CHD: D } = dims;
  const toBuild = new Set();
  // The cells players wrote that generation must keep, and the generated
  // columns that decide how long they are kept.
  const edits = createEditedCells(dims, packKey);
  const store = {
    dims,
    registry,
    toBuild,
    edits,
    generated: edits.generated,
    // thawed(k): a packed chunk has become a plain array again. queue(k, cx,
    // cz): queues the rebuild of chunk k, in column (cx, cz), after an edit
    // (chunk-meshes.js holds back those that no view can show); queueOwn
    // the same after the player's own edit (built first). edited(k): chunk k
    // is queued by a write through setBlock (not by terrain, not by a peer).
    hooks: {
      tryFall: noop, mpBroadcast: noop, thawed: noop, edited: noop,
      queue: (k) => toBuild.add(k), queueOwn: (k) => toBuild.add(k), ...hooks,
    },
  };
  const count = createPeerCount(store, edits, peers);
  const table = createChunkTable(store, { dims, count, sparse, packed });
  const writers = createWriters(store, { dims, registry, table, edits, count });
  const { world, plainOf } = table;

  // The chunk's plain array: a held chunk becomes one, a missing one is
  // created zero-filled.
  function chunkAt(cx, cy, cz) {
    const k = packKey(cx, cy, cz);
    return world.get(k) ?? plainOf(k);
  }

  function schedule(cx, cy, cz) {
    toBuild.add(packKey(cx, cy, cz));
  }

  function isGenerated(wx, wz) {
    return edits.generated.has(columnKey(Math.floor(wx / W), Math.floor(wz / D)));
  }

  // Called by the terrain once it has written column (cx, cz). An edit that
  // broke a block here before the column was generated found nothing to let
  // fall; its neighbours fall now, as they did where the column was there,
  // so the cell ends up the same on every page.
  function columnGenerated(cx, cz) {
    edits.generated.add(columnKey(cx, cz));
    for (const cell of edits.cellsOf(cx, cz)) {
      const [x, y, z] = edits.positionOf(cx, cz, cell);
      if (table.cellAt(x, y, z) === 0) writers.fallAround(x, y, z);
    }
    edits.letGoAround(cx, cz);
  }

  return Object.assign(store, {
    idAt: table.idAt,
    schedule,
    setBlock: writers.setBlock,
    receiveBlock: writers.receiveBlock,
    peerBytes: count.peerBytes,
    writeBlock: writers.writeBlock,
    writePattern: writers.writePattern,
    writeRuns: writers.writeRuns,
    chunkAt,
    adoptChunk: table.adoptChunk,
    layUnder: table.layUnder,
    cellAt: table.cellAt,
    hasChunk: table.hasChunk,
    cells: table.cells,
    touch: table.touch,
    pack: table.pack,
    isGenerated,
    columnGenerated,
  });
}

// A chunk column's terrain, made by a column job (terrain.js makeColumn),
// taken into the store: its chunk's cells over what the chunk held, the
// rebuilds that writing it block by block would queue, and the land above
// the chunk and the tree cells beyond it through the terrain's write path.
import { columnKey, packKey } from './chunk-keys.js';
import { SIDES } from './sides.js';

// column: { cells, tops, spill, reach } (terrain.js makeColumn; tops and
// spill as runs, column-runs.js); grows(prev, id): whether a tree's cell
// takes the place of what a cell holds.
export function takeColumn(store, cx, cz, column, grows) {
  const k = columnKey(cx, cz);
  if (store.hasChunk(k)) mergeColumn(store, k, column.cells, cx, cz);
  else store.adoptChunk(k, column.cells);
  queueColumn(store, cx, cz, column.reach);
  store.writeRuns(column.tops, null);
  store.writeRuns(column.spill, grows);
  store.touch(k);
}

// The chunk's cells as the job made them, over what the chunk held: the
// land and its trees where they are not air, the old cells elsewhere, and
// the cells players wrote as they are.
function mergeColumn(store, k, cells, cx, cz) {
  const kept = [];
  for (const cell of store.edits.cellsOf(cx, cz)) if (cell < cells.length) kept.push(cell, store.cellAt(...store.edits.positionOf(cx, cz, cell)));
  const data = store.layUnder(k, cells);
  for (let c = 0; c < kept.length; c += 2) data[kept[c]] = kept[c + 1];
}

// The rebuilds that writing the column block by block would queue: the
// chunk, its four neighbours and the chunk below (every column starts at
// y = 0 and the chunk has columns on each border), and the chunk above where
// a write reached its lowest layer.
function queueColumn(store, cx, cz, reach) {
  const { toBuild } = store;
  toBuild.add(packKey(cx, 0, cz));
  for (let s = 0; s < SIDES.length; s += 2) toBuild.add(packKey(cx + SIDES[s], 0, cz + SIDES[s + 1]));
  toBuild.add(packKey(cx, -1, cz));
  if (reach >= store.dims.CHH - 1) toBuild.add(packKey(cx, 1, cz));
}

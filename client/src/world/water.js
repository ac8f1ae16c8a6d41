// The water step: water cells in the queue fall into air below them, or
// spread into the air beside them and stay queued while they are water.
// Nothing feeds the queue yet; enqW is the way in.
import { BLOCK_ID } from './blocks.js';
import { SPREAD_SIDES } from './sides.js';

export function createWater({ store, water = BLOCK_ID.water }) {
  const { idAt, setBlock } = store;
  const state = { wq: [], enqW, wTick };

  function enqW(x, y, z) {
    state.wq.push([x, y, z]);
  }

  // At most `max` moves, tested before each entry; an entry is always
  // finished, so one call makes at most max + 4. Cells appended during the
  // walk are visited in the same call.
  function wTick(max) {
    const { wq } = state;
    const next = [];
    let n = 0;
    for (let i = 0; i < wq.length; i++) {
      const cell = wq[i];
      if (n > max) {
        next.push(cell);
        continue;
      }
      const [x, y, z] = cell;
      if (idAt(x, y, z) !== water) continue;
      if (idAt(x, y - 1, z) === 0) {
        setBlock(x, y - 1, z, water, true);
        setBlock(x, y, z, 0, true);
        wq.push([x, y - 1, z]);
        n += 1;
        continue;
      }
      for (let s = 0; s < SPREAD_SIDES.length; s += 2) {
        const dx = SPREAD_SIDES[s];
        const dz = SPREAD_SIDES[s + 1];
        if (idAt(x + dx, y, z + dz) !== 0) continue;
        setBlock(x + dx, y, z + dz, water, true);
        wq.push([x + dx, y, z + dz]);
        n += 1;
      }
      next.push(cell);
    }
    state.wq = next;
  }

  return state;
}

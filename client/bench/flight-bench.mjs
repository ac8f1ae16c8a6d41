// A long flight in Node with the real world (terrain, store, chunk meshes,
// release and cold packing): the player flies diagonally, 16 blocks a frame,
// and every simulated minute (600 blocks at 10 blocks/s) the blocks above
// y = 31 (tree crowns and hill tops) in the columns around the player, per
// column, are counted, with the store's sparse cells and the writes it
// refused. A store that caps what it keeps sparse loses the crowns of later
// trees once the cap is full. Prints figures; asserts nothing.
//
//   node client/bench/flight-bench.mjs
//   FLIGHT_SOURCES=dir,dir  the client/src trees to fly with, one after the
//                           other (default this one): a build from before
//                           can be measured beside this one
//   FLIGHT_MINUTES=n        simulated minutes (default 60)
//   FLIGHT_RADII=6,16       render distances (default 6 and the slider's 16)
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Scene } from 'three';

const SOURCES = (process.env.FLIGHT_SOURCES ?? new URL('../src', import.meta.url).pathname).split(',').map((dir) => path.resolve(dir));
const MINUTES = Number(process.env.FLIGHT_MINUTES ?? 60);
const RADII = (process.env.FLIGHT_RADII ?? '6,16').split(',').map(Number);
const BLOCKS_PER_MINUTE = 600;
const STRIDE = 16;
const FRAME_MS = 1000 / 60;

async function fly(source, radius) {
  const { createWorld } = await import(pathToFileURL(path.join(source, 'world/world.js')));
  const { packKey } = await import(pathToFileURL(path.join(source, 'world/chunks.js')));
  const clock = { now: 0 };
  const eye = { x: 8, z: 8, reach: 16 * radius, shadow: null };
  const world = createWorld({ scene: new Scene(), seed: 12345, renderDistance: radius, sight: () => ({ ...eye }), now: () => clock.now });
  world.spawn();
  const spare = new Uint8Array(8192);
  // Non-air cells of the layer above (cy = 1) over the columns within the
  // radius, per column.
  const above = () => {
    const cx = Math.floor(eye.x / 16);
    const cz = Math.floor(eye.z / 16);
    let blocks = 0;
    for (let x = cx - radius; x <= cx + radius; x++) {
      for (let z = cz - radius; z <= cz + radius; z++) {
        const cells = world.store.cells(packKey(x, 1, z), spare);
        if (cells) for (let i = 0; i < cells.length; i++) if (cells[i] !== 0) blocks++;
      }
    }
    return blocks / (2 * radius + 1) ** 2;
  };
  const step = STRIDE / Math.SQRT2;
  const rows = [];
  const t0 = performance.now();
  for (let m = 1; m <= MINUTES; m++) {
    for (let flown = 0; flown < BLOCKS_PER_MINUTE; flown += STRIDE) {
      eye.x += step;
      eye.z += step;
      clock.now += FRAME_MS;
      world.ensureAround(eye.x, eye.z);
      world.remeshTick(48);
    }
    const row = { minute: m, above: above(), sparse: world.store.sparseCells, refused: world.store.refused ?? '-', seconds: (performance.now() - t0) / 1000 };
    rows.push(row);
    if (m === 1 || m === MINUTES || m % 10 === 0) {
      console.log(`  minute ${String(m).padStart(3)}: blocks above y = 31 per column ${row.above.toFixed(2).padStart(6)}, ` +
        `sparse cells ${String(row.sparse).padStart(8)}, refused writes ${row.refused} (${row.seconds.toFixed(0)} s)`);
    }
  }
  return rows;
}

for (const radius of RADII) {
  for (const source of SOURCES) {
    console.log(`${source}, radius ${radius}, diagonal flight of ${MINUTES} simulated minutes:`);
    const rows = await fly(source, radius);
    const [first, last] = [rows[0], rows[rows.length - 1]];
    const mean = (some) => some.reduce((sum, row) => sum + row.above, 0) / some.length;
    const ten = Math.min(10, rows.length);
    console.log(`  blocks above y = 31 per column: first minute ${first.above.toFixed(2)}, last ${last.above.toFixed(2)}; ` +
      `first ${ten} minutes ${mean(rows.slice(0, ten)).toFixed(2)}, last ${ten} ${mean(rows.slice(-ten)).toFixed(2)}; refused ${last.refused}`);
  }
}

// A flood of received edits into the packed chunks a player flew through, in
// Node with the real world: store, terrain, chunk meshes, release and cold
// packing, falls wired to the store, a frame loop of remeshTick(48). The
// player flies a straight line out and stays at its end; every chunk behind
// is packed. Then one sender's credit at once (96,000 edits), then its rate
// (160 a second) for 10 minutes, each edit breaking a cell of one of those
// chunks in turn (its falls read the cells around it). Prints, for the store
// as it is and for one whose packed chunks thaw for every read and received
// edit (packed.patches 0, the old store), the heap's growth over the flood
// (with the typed arrays' contents) after a collection, the chunks made plain and the bytes counted against
// the peers' bound. Asserts nothing.
//
//   node --expose-gc client/bench/packed-flood-bench.mjs
//   PACKED_FLOOD_SECONDS=n   length of the flood after the burst (default 600)
//   PACKED_FLOOD_CHUNKS=n    chunk steps flown (default 250, 13 columns each)
import { Scene } from 'three';
import { createWorld } from '../src/world/world.js';
import { createFalling } from '../src/world/falling.js';
import { PACKED } from '../src/world/held-chunks.js';

const SECONDS = Number(process.env.PACKED_FLOOD_SECONDS ?? 600);
const CHUNKS = Number(process.env.PACKED_FLOOD_CHUNKS ?? 250);
const BURST = 96_000;
const RATE = 160;
const FPS = 60;
const gc = globalThis.gc ?? (() => {});
// The JS heap and the typed arrays' contents, which live outside it.
const heap = () => {
  gc();
  gc();
  const { heapUsed, arrayBuffers } = process.memoryUsage();
  return heapUsed + arrayBuffers;
};
const mb = (bytes) => (bytes / 2 ** 20).toFixed(1);

function flownWorld(packed) {
  const clock = { now: 0 };
  const eye = { x: 8, z: 8, reach: 16 * 6, shadow: null };
  const world = createWorld({ scene: new Scene(), seed: 12345, sight: () => ({ ...eye }), now: () => clock.now, packed });
  const meshes = { add: (id, x, y, z) => ({ position: { x, y, z }, rotation: { x: 0, y: 0, z: 0 } }), remove() {} };
  const player = { pos: { x: 1e9, y: 0, z: 0 } };
  const falling = createFalling({ store: world.store, meshes, player, addInv() {}, grounded: world.store.isGenerated });
  world.hooks.tryFall = falling.tryFall;
  const frame = () => {
    clock.now += 1000 / FPS;
    world.chunkMeshes.releaseFar();
    world.remeshTick(48);
    falling.phys(1 / FPS);
  };
  world.spawn();
  for (let c = 0; c < CHUNKS; c++) {
    eye.x += 16;
    world.ensureAround(eye.x, eye.z);
    frame();
  }
  while (world.toBuild.size) frame();
  for (let i = 0; i < 120 * FPS; i++) frame(); // every chunk behind packed
  return { world, frame };
}

function measure(name, packed) {
  const { world, frame } = flownWorld(packed);
  const { store } = world;
  const targets = [...store.held].filter(([, form]) => form.kind === 'packed').map(([k]) => k);
  const plainBefore = store.world.size;
  const before = heap();
  let sent = 0;
  // Cell (x, y, z) of the target chunks in turn, at y 5 to 24, inside the land.
  const flood = (n) => {
    for (const end = sent + n; sent < end; sent++) {
      const k = targets[sent % targets.length];
      const ux = k % 8192;
      const uz = ((k - ux) / 8192) % 8192;
      const cell = Math.floor(sent / targets.length);
      store.receiveBlock((ux - 4096) * 16 + (cell * 5) % 16, 5 + (cell % 20), (uz - 4096) * 16 + (cell * 3) % 16, 0);
    }
  };
  flood(BURST);
  const afterBurst = heap();
  const countedAfterBurst = store.peerBytes();
  const plainAfterBurst = store.world.size - plainBefore;
  let owed = 0;
  for (let f = 0; f < SECONDS * FPS; f++) {
    owed += RATE / FPS;
    const n = Math.floor(owed);
    owed -= n;
    flood(n);
    frame();
  }
  const after = heap();
  console.log(`${name}: ${targets.length} packed chunks, ${sent} edits`);
  console.log(`  heap growth ${mb(afterBurst - before)} MB after the burst, ${mb(after - before)} MB at the end`);
  console.log(`  chunks made plain: ${plainAfterBurst} after the burst, ${store.world.size - plainBefore} at the end; refused ${store.refused}`);
  console.log(`  counted against the peers' bound: ${mb(countedAfterBurst)} MB after the burst, ${mb(store.peerBytes())} MB at the end`);
}

measure('patched in place (this store)', undefined);
measure('thawed as before (packed.patches 0)', { ...PACKED, patches: 0 });

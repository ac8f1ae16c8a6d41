// A flood of received edits into far chunks, in Node with the real world:
// store, chunk meshes, release and cold packing, a frame loop of
// remeshTick(48) and the eye still at the spawn. Prints figures; asserts
// nothing.
//
//   node --expose-gc client/bench/far-flood-bench.mjs
//   FAR_FLOOD_SOURCE=dir  the client/src to measure (default this one): a
//                         build from before can be measured beside this one
//   FAR_FLOOD_BOUND=off   no bound on what received edits may add (to read
//                         the bytes one far chunk costs)
//   FAR_FLOOD_SECONDS=n   length of the flood (default 600)
//
// The flood: one sender's credit at once (96,000 edits), then its rate
// (160 a second) for the rest; every edit in a chunk of its own, at far
// coordinates (text chunk keys). A block by the spawn is broken by the
// player right after the burst and again halfway: the frames until its chunk
// is rebuilt. Then the JS heap's growth after a collection, and the tables.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Scene } from 'three';

const SOURCE = path.resolve(process.env.FAR_FLOOD_SOURCE ?? new URL('../src', import.meta.url).pathname);
const SECONDS = Number(process.env.FAR_FLOOD_SECONDS ?? 600);
const BOUND_OFF = process.env.FAR_FLOOD_BOUND === 'off';
const BURST = 96_000;
const RATE = 160;
const FPS = 60;
const LIMIT = 48;

const { createWorld } = await import(pathToFileURL(path.join(SOURCE, 'world/world.js')));
const { packKey } = await import(pathToFileURL(path.join(SOURCE, 'world/chunks.js')));
const gc = globalThis.gc ?? (() => {});
const heap = () => {
  gc();
  gc();
  return process.memoryUsage().heapUsed;
};

const clock = { now: 0 };
const eye = { x: 8, z: 8, reach: 120, shadow: null };
const peers = BOUND_OFF ? { chunkBytes: 0, cellBytes: 0, mostBytes: Infinity } : undefined;
const world = createWorld({ scene: new Scene(), seed: 12345, sight: () => ({ ...eye }), now: () => clock.now, ...(peers && { peers }) });
const receive = world.receiveBlock ?? ((x, y, z, id) => world.setBlock(x, y, z, id, true));
world.spawn();
const frame = () => {
  clock.now += 1000 / FPS;
  world.chunkMeshes.releaseFar?.();
  world.remeshTick(LIMIT);
};
while (world.toBuild.size) frame();
for (let i = 0; i < 600; i++) frame();
const before = heap();

let sent = 0;
const flood = (n) => {
  for (const end = sent + n; sent < end; sent++) receive(1_000_000 + 16 * sent, 5 + (sent % 20), 0, 3);
};

// The player breaks the top block of the spawn column: frames until its
// chunk has a new mesh.
function breakBlock() {
  const y = world.heightAt(8, 8);
  const k = packKey(0, 0, 0);
  const old = world.meshes.get(k);
  world.setBlock(8, y, 8, 0);
  let frames = 0;
  while (world.meshes.get(k) === old && frames < 100_000) {
    frame();
    frames++;
  }
  return frames;
}

const t0 = performance.now();
flood(BURST);
const floodMs = performance.now() - t0;
const queuedAfterBurst = world.toBuild.size;
const afterBurst = heap();
const countedAfterBurst = world.store.peerBytes?.();
const firstBreak = breakBlock();
let secondBreak = null;
const perFrame = RATE / FPS;
let owed = 0;
for (let f = 0; f < SECONDS * FPS; f++) {
  owed += perFrame;
  const n = Math.floor(owed);
  owed -= n;
  flood(n);
  frame();
  if (f === Math.floor((SECONDS * FPS) / 2)) secondBreak = breakBlock();
}
for (let i = 0; i < 30 * FPS; i++) frame(); // the cold chunks worked off
const after = heap();
const { store, chunkMeshes, cold } = world;
const mb = (bytes) => (bytes / 2 ** 20).toFixed(1);
console.log(`source ${SOURCE}${BOUND_OFF ? ' (no peer bound)' : ''}; ${SECONDS} s flood, ${sent} far edits sent`);
console.log(`  burst of ${BURST} applied in ${floodMs.toFixed(0)} ms; rebuild queue after it: ${queuedAfterBurst}`);
console.log(`  frames until the player's broken block is rebuilt: ${firstBreak} after the burst, ${secondBreak} mid-flood`);
console.log(`  heap growth ${mb(afterBurst - before)} MB after the burst, ${mb(after - before)} MB at the end; refused ${store.refused ?? '-'}; peer chunks ${store.peerChunks ?? '-'}, cells ${store.peerCells ?? store.sparseCells}`);
if (store.peerBytes && !BOUND_OFF) console.log(`  counted against the peers' bound: ${mb(countedAfterBurst)} MB after the burst, ${mb(store.peerBytes())} MB at the end`);
const chunks = store.peerChunks ?? store.held.size;
console.log(`  bytes a far chunk: ${((after - before) / Math.max(1, chunks)).toFixed(0)}`);
console.log(`  tables: held ${store.held.size}, changedAt ${store.changedAt.size}, toBuild ${store.toBuild.size}, released ${chunkMeshes.release.released.size}, byColumn ${chunkMeshes.release.byColumn.size}, returning ${chunkMeshes.release.returning.size}, cold waiting ${cold.waiting.size}`);

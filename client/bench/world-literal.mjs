// A straightforward build of the world rules (block registry, chunk store, terrain, streaming,
// mesher), written the plain way: string keys, one setBlock per block, vertex data gathered
// in plain arrays and copied into Float32Arrays, every build of every ensureAround made.
// It is a yardstick for the client's world-start benchmark, not part of the game: the
// client's spawn and border crossing are measured against it in the same run. The world
// test also checks the client's meshes and rebuild queue against it, hence `meshes` in
// what makeWorld returns.
//   node world-literal.mjs          seeds 0, 12345 and 777, each in a fresh process
//   node world-literal.mjs SEED     one seed
import { treeDraw } from '../src/world/terrain.js';

const CHW = 16, CHH = 32, CHD = 16;
const COLOR = [0x0, 0xC7F8C4, 0x9b6b4b, 0x8e8f91, 0xb68c57, 0xbfe1ff, 0xeadf9f, 0xa05045, 0x6fbf6f, 0x8fd4ff, 0x8d6b3a, 0xb68c57, 0xb68c57, 0x8d6b3a, 0x7a5c3d];
const SOLID = {1: true, 2: true, 3: true, 4: true, 6: true, 7: true, 10: true, 14: true};
const faceDefs = [
  {n: [0, 0, 1], c: [[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]]},
  {n: [0, 0, -1], c: [[1, 0, 0], [0, 0, 0], [0, 1, 0], [1, 1, 0]]},
  {n: [0, 1, 0], c: [[0, 1, 1], [1, 1, 1], [1, 1, 0], [0, 1, 0]]},
  {n: [0, -1, 0], c: [[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]]},
  {n: [1, 0, 0], c: [[1, 0, 1], [1, 0, 0], [1, 1, 0], [1, 1, 1]]},
  {n: [-1, 0, 0], c: [[0, 0, 0], [0, 0, 1], [0, 1, 1], [0, 1, 0]]},
];
const DIRS = [[0, 0, 1], [0, 0, -1], [0, 1, 0], [0, -1, 0], [1, 0, 0], [-1, 0, 0]];

export function makeWorld(seed, rand = Math.random) {
  const world = new Map(), meshes = new Map(), toBuild = new Set(), generated = new Set();
  let builds = 0, verts = 0;
  const key = (cx, cy, cz) => `${cx},${cy},${cz}`;
  const fdiv = (a, b) => Math.floor(a / b), mod = (a, b) => ((a % b) + b) % b;
  function idAt(x, y, z) {
    if (y < 0 || y >= 32) return 0;
    const a = world.get(key(fdiv(x, CHW), fdiv(y, CHH), fdiv(z, CHD)));
    if (!a) return 0;
    return a[(mod(y, CHH) * CHD + mod(z, CHD)) * CHW + mod(x, CHW)];
  }
  const schedule = (cx, cy, cz) => toBuild.add(key(cx, cy, cz));
  function setBlock(wx, wy, wz, id, fromNet) {
    if (!fromNet && id !== 0 && idAt(wx, wy, wz) === 9) return;
    const cx = fdiv(wx, CHW), cy = fdiv(wy, CHH), cz = fdiv(wz, CHD);
    const lx = mod(wx, CHW), ly = mod(wy, CHH), lz = mod(wz, CHD);
    const k = key(cx, cy, cz);
    let a = world.get(k);
    if (!a) { a = new Uint8Array(CHW * CHH * CHD); world.set(k, a); }
    const i = (ly * CHD + lz) * CHW + lx;
    a[i] = id;
    schedule(cx, cy, cz);
    if (lx === 0) schedule(cx - 1, cy, cz);
    if (lx === 15) schedule(cx + 1, cy, cz);
    if (lz === 0) schedule(cx, cy, cz - 1);
    if (lz === 15) schedule(cx, cy, cz + 1);
    if (ly === 0) schedule(cx, cy - 1, cz);
    if (ly === 31) schedule(cx, cy + 1, cz);
  }
  const n2 = (x, z) => (Math.sin((x + seed) * 0.045) + Math.cos((z - seed) * 0.041)) * 0.5 + Math.sin((x + z) * 0.03) * 0.5;
  const height = (x, z) => 18 + Math.floor(10 * n2(x, z));
  const treeSeed = Math.floor(rand() * 2 ** 32) | 0;
  // Any height, as trees reach above the readable one.
  function cellAt(x, y, z) {
    const a = world.get(key(fdiv(x, CHW), fdiv(y, CHH), fdiv(z, CHD)));
    return a ? a[(mod(y, CHH) * CHD + mod(z, CHD)) * CHW + mod(x, CHW)] : 0;
  }
  // A tree's cell grows into air, a trunk also through leaves; elsewhere the
  // cell is written with what it holds.
  function grow(x, y, z, id) {
    const prev = cellAt(x, y, z);
    setBlock(x, y, z, prev === 0 || (id === 10 && prev === 8) ? id : prev, true);
  }
  function genCol(wx, wz) {
    const h = height(wx, wz);
    for (let y = 0; y <= h; y++) setBlock(wx, y, wz, y === h ? 1 : y >= h - 2 ? 2 : 3, true);
    if (h <= 15) {
      setBlock(wx, h, wz, 6, true); setBlock(wx, h - 1, wz, 6, true);
      for (let y = h + 1; y <= 16; y++) setBlock(wx, y, wz, 9, true);
    }
    const seaBeside = h === 16 && [[1, 0], [-1, 0], [0, 1], [0, -1]].some(([dx, dz]) => height(wx + dx, wz + dz) <= 15);
    if (h >= 16 && h <= 31 && !seaBeside && treeDraw(treeSeed, wx, wz) < 0.035) {
      for (let y = h + 1; y <= h + 2; y++) grow(wx, y, wz, 10);
      for (let dx = -2; dx <= 2; dx++) for (let dz = -2; dz <= 2; dz++) for (let dy = 3; dy <= 5; dy++)
        if (Math.abs(dx) + Math.abs(dz) + dy < 9) grow(wx + dx, h + dy, wz + dz, 8);
    }
  }
  function buildChunk(cx, cy, cz) {
    const k = key(cx, cy, cz);
    const a = world.get(k);
    if (!a) { meshes.delete(k); return; }
    builds++;
    const pos = [], nor = [], col = [];
    for (let x = 0; x < CHW; x++) for (let y = 0; y < CHH; y++) for (let z = 0; z < CHD; z++) {
      const id = a[(y * CHD + z) * CHW + x];
      if (id === 0 || id === 9) continue;
      const c = COLOR[id], r = ((c >> 16) & 255) / 255, g = ((c >> 8) & 255) / 255, b = (c & 255) / 255;
      for (let f = 0; f < 6; f++) {
        const [dx, dy, dz] = DIRS[f];
        const nx = x + dx, ny = y + dy, nz = z + dz;
        let nid;
        if (nx >= 0 && nx < CHW && ny >= 0 && ny < CHH && nz >= 0 && nz < CHD) nid = a[(ny * CHD + nz) * CHW + nx];
        else nid = idAt(cx * CHW + nx, cy * CHH + ny, cz * CHD + nz);
        if (SOLID[nid] || nid === id) continue;
        const fd = faceDefs[f];
        for (const ci of [0, 1, 2, 0, 2, 3]) {
          const cc = fd.c[ci];
          pos.push(cc[0] + x + cx * CHW, cc[1] + y + cy * CHH, cc[2] + z + cz * CHD);
          nor.push(fd.n[0], fd.n[1], fd.n[2]);
          col.push(r, g, b);
        }
      }
    }
    verts += pos.length / 3;
    meshes.set(k, [new Float32Array(pos), new Float32Array(nor), new Float32Array(col)]);
  }
  function ensureAround(px, pz, R = 6) {
    const cx = Math.floor(px / 16), cz = Math.floor(pz / 16), fresh = [];
    for (let x = cx - R; x <= cx + R; x++) for (let z = cz - R; z <= cz + R; z++) {
      const gk = x + ',' + z;
      if (generated.has(gk)) continue;
      generated.add(gk);
      if (!world.get(key(x, 0, z))) world.set(key(x, 0, z), new Uint8Array(CHW * CHH * CHD));
      for (let lx = 0; lx < 16; lx++) for (let lz = 0; lz < 16; lz++) genCol(16 * x + lx, 16 * z + lz);
      fresh.push([x, z]);
    }
    for (const [x, z] of fresh) {
      buildChunk(x, 0, z);
      for (const [ax, az] of [[x - 1, z], [x + 1, z], [x, z - 1], [x, z + 1]])
        if (world.get(key(ax, 0, az))) buildChunk(ax, 0, az);
    }
  }
  // The rebuild queue's frame step: the first `limit` keys in insertion order.
  function remeshTick(limit) {
    const taken = [...toBuild].slice(0, limit);
    for (const k of taken) buildChunk(...k.split(',').map((v) => parseInt(v, 10)));
    for (const k of taken) toBuild.delete(k);
  }
  return {ensureAround, remeshTick, idAt, setBlock, toBuild, meshes, stats: () => ({builds, verts})};
}

// Each seed runs in a fresh process (cold engine), as a page load would.
// Usage: node spawn-literal.mjs [SEED]   (no seed: seeds 0, 12345 and 777, one process each)
if (import.meta.url === `file://${process.argv[1]}`) {
  const one = process.argv[2];
  if (one !== undefined) {
    const seed = Number(one), w = makeWorld(seed);
    let t0 = performance.now();
    w.ensureAround(8, 8);
    const spawn = performance.now() - t0, b0 = w.stats().builds;
    t0 = performance.now();
    w.ensureAround(8 + 16, 8);
    const cross = performance.now() - t0;
    console.log(`seed ${seed}: spawn ${spawn.toFixed(1)} ms, border crossing ${cross.toFixed(1)} ms (${w.stats().builds - b0} builds), ${JSON.stringify(w.stats())}, queued ${w.toBuild.size}`);
  } else {
    const { execFileSync } = await import('node:child_process');
    for (const seed of [0, 12345, 777])
      process.stdout.write(execFileSync(process.execPath, [process.argv[1], String(seed)], { encoding: 'utf8' }));
  }
}

// Chunk mesher: turns one chunk array into the vertex data of its visible
// faces (position, normal, colour; two triangles per face, nothing shared).
// Pure data work; the scene side is in chunk-meshes.js.
import { packKey } from '../world/chunks.js';

// Six faces in drawing order; corners counter-clockwise seen from outside.
export const faceDefs = Object.freeze([
  { normal: [0, 0, 1], corners: [[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]] },
  { normal: [0, 0, -1], corners: [[1, 0, 0], [0, 0, 0], [0, 1, 0], [1, 1, 0]] },
  { normal: [0, 1, 0], corners: [[0, 1, 1], [1, 1, 1], [1, 1, 0], [0, 1, 0]] },
  { normal: [0, -1, 0], corners: [[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]] },
  { normal: [1, 0, 0], corners: [[1, 0, 1], [1, 0, 0], [1, 1, 0], [1, 1, 1]] },
  { normal: [-1, 0, 0], corners: [[0, 0, 0], [0, 0, 1], [0, 1, 1], [0, 1, 0]] },
]);
const TRIANGLE_CORNERS = [0, 1, 2, 0, 2, 3];
const FLOATS_PER_FACE = TRIANGLE_CORNERS.length * 3;
const ID_RANGE = 256;

// Which blocks are drawn, and which neighbour hides which face. Water is left
// to the water plane; a face is hidden by a solid neighbour or one of its own id.
export const MAIN_FACE_RULE = Object.freeze({
  draws: (id, registry) => id !== 0 && id !== registry.BLOCK_ID.water,
  hides: (id, neighbour, registry) => registry.SOLID[neighbour] || neighbour === id,
});

// The rule as flat tables for the scan: drawn[id], hides[id << 8 | neighbour],
// and hidesAll[neighbour] for a neighbour that hides the faces of every
// block; and the colour of each id as red, green, blue.
export function faceTables(registry, rule = MAIN_FACE_RULE) {
  const drawn = new Uint8Array(ID_RANGE);
  const hides = new Uint8Array(ID_RANGE * ID_RANGE);
  const hidesAll = new Uint8Array(ID_RANGE).fill(1);
  const colors = new Float32Array(ID_RANGE * 3);
  // Ids without a record are never drawn, so their rows stay empty.
  for (let id = 0; id < registry.BLOCKS.length; id++) {
    drawn[id] = rule.draws(id, registry) ? 1 : 0;
    for (let n = 0; n < ID_RANGE; n++) {
      hides[(id << 8) | n] = rule.hides(id, n, registry) ? 1 : 0;
      if (drawn[id] && !hides[(id << 8) | n]) hidesAll[n] = 0;
    }
  }
  registry.BLOCKS.forEach(({ color }, id) => {
    colors.set([(color >> 16) / 255, ((color >> 8) & 0xff) / 255, (color & 0xff) / 255], id * 3);
  });
  // The same colours as the bits of their 32-bit floats: whole numbers, which
  // the engine moves without boxing them even before it has optimized the
  // face writer, and a world start runs it cold.
  return { drawn, hides, hidesAll, colorBits: new Uint32Array(colors.buffer) };
}

// Per face, the 18 corner offsets and 18 normal components in vertex order;
// whole numbers, read as such (a float table would box every read in cold code).
const FACE_CORNERS = new Int8Array(faceDefs.length * FLOATS_PER_FACE);
const FACE_NORMALS = new Int8Array(faceDefs.length * FLOATS_PER_FACE);
faceDefs.forEach(({ normal, corners }, f) => {
  TRIANGLE_CORNERS.forEach((c, v) => {
    FACE_CORNERS.set(corners[c], f * FLOATS_PER_FACE + v * 3);
    FACE_NORMALS.set(normal, f * FLOATS_PER_FACE + v * 3);
  });
});

export const floatsOf = (faces) => faces * FLOATS_PER_FACE;

// Scratch state of one mesher, reused from build to build: the tables, the
// chunk with a one-cell border of neighbour ids around it (so the scan reads
// every neighbour at a fixed offset), a chunk of air, and the cells that show
// faces, in scan order, with their local coordinates, ids and face bits.
export function createMesher(dims, tables) {
  const { CHW: W, CHH: H, CHD: D } = dims;
  const PW = W + 2;
  const PLANE = PW * (D + 2);
  const cells = W * H * D;
  return {
    W, H, D, PW, PLANE,
    ...tables,
    padded: new Uint8Array(PLANE * (H + 2)),
    air: new Uint8Array(cells),
    // Room for a chunk held in another form than a plain array: its own
    // cells, and each neighbour's.
    own: new Uint8Array(cells),
    sides: [0, 1, 2, 3].map(() => new Uint8Array(cells)),
    buried: new Uint8Array(H),
    shown: 0,
    shownX: new Uint8Array(cells),
    shownY: new Uint8Array(cells),
    shownZ: new Uint8Array(cells),
    shownId: new Uint8Array(cells),
    shownFaces: new Uint8Array(cells),
  };
}

const paddedAt = (m, lx, ly, lz) => ((ly + 1) * (m.D + 2) + lz + 1) * m.PW + lx + 1;

// The chunks across the borders of chunk (cx, cy, cz) whose cells its build
// reads: borders follow idAt, the readable layer cy = 0 for y from 0 to
// CHH - 1, air everywhere else. So layer 0 reads its four sides, and the
// layers just above and below it the layer 0 chunk between them.
export function bordersRead(cx, cy, cz) {
  if (cy === 0) return [packKey(cx - 1, 0, cz), packKey(cx + 1, 0, cz), packKey(cx, 0, cz - 1), packKey(cx, 0, cz + 1)];
  return cy === -1 || cy === 1 ? [packKey(cx, 0, cz)] : [];
}

// The chunk with its border cells (bordersRead) in m.padded. A missing
// chunk is read as the mesher's all-air one, so every build runs the same
// code: a branch first taken late would throw the optimized code away.
// cellsOf(k, spare): the store's `cells`.
export function fillPadded(m, cellsOf, data, cx, cy, cz) {
  const { padded, W, H, D, PW, PLANE } = m;
  padded.fill(0);
  for (let ly = 0; ly < H; ly++) {
    for (let lz = 0; lz < D; lz++) {
      const src = (ly * D + lz) * W;
      const dst = (ly + 1) * PLANE + (lz + 1) * PW + 1;
      for (let lx = 0; lx < W; lx++) padded[dst + lx] = data[src + lx];
    }
  }
  if (cy === 0) fillSides(m, cellsOf, cx, cz);
  else if (cy === -1) copyLayer(m, cellsOf(packKey(cx, 0, cz), m.sides[0]) ?? m.air, 0, H);
  else if (cy === 1) copyLayer(m, cellsOf(packKey(cx, 0, cz), m.sides[0]) ?? m.air, H - 1, -1);
}

// Row ly of a chunk array into the padded row at local height py.
function copyLayer(m, data, ly, py) {
  const { padded, W, D, PW, PLANE } = m;
  for (let lz = 0; lz < D; lz++) {
    const dst = (py + 1) * PLANE + (lz + 1) * PW + 1;
    for (let lx = 0; lx < W; lx++) padded[dst + lx] = data[(ly * D + lz) * W + lx];
  }
}

function fillSides(m, cellsOf, cx, cz) {
  const { padded, W, H, D, PW, PLANE, air, sides } = m;
  const [west, east, north, south] = bordersRead(cx, 0, cz).map((k, i) => cellsOf(k, sides[i]) ?? air);
  for (let ly = 0; ly < H; ly++) {
    const layer = (ly + 1) * PLANE;
    for (let lz = 0; lz < D; lz++) {
      const row = (ly * D + lz) * W;
      padded[layer + (lz + 1) * PW] = west[row + W - 1];
      padded[layer + (lz + 1) * PW + W + 1] = east[row];
    }
    for (let lx = 0; lx < W; lx++) {
      padded[layer + lx + 1] = north[(ly * D + D - 1) * W + lx];
      padded[layer + (D + 1) * PW + lx + 1] = south[ly * D * W + lx];
    }
  }
}

// buried[ly] = 1 when no cell of layer ly can show a face: it and the
// layers above and below it, with their border cells, hide every block.
function findBuried(m) {
  const { padded, hidesAll, buried, W, H, D, PW } = m;
  const closed = (py) => {
    for (let lz = -1; lz <= D; lz++) {
      const edge = lz === -1 || lz === D;
      const row = paddedAt(m, edge ? 0 : -1, py - 1, lz);
      for (let i = row, end = row + (edge ? W : PW); i < end; i++) if (hidesAll[padded[i]] === 0) return 0;
    }
    return 1;
  };
  let below = closed(0);
  let here = closed(1);
  for (let ly = 0; ly < H; ly++) {
    const above = closed(ly + 2);
    buried[ly] = below & here & above;
    below = here;
    here = above;
  }
}

// A cell's shown faces are bits, 1 << f for row f of faceDefs; this is how
// many faces each set of bits holds.
const FACE_COUNT = new Uint8Array(64);
for (let faces = 0; faces < 64; faces++) {
  for (let f = 0; f < 6; f++) FACE_COUNT[faces] += (faces >> f) & 1;
}

// First pass over one chunk: notes every cell that shows a face, with its
// face bits, in the vertex order (cells x, y, z with z innermost) and returns
// the number of faces, so the vertex arrays can be made at their final size.
export function findFaces(m, cellsOf, data, cx, cy, cz) {
  fillPadded(m, cellsOf, data, cx, cy, cz);
  return findPaddedFaces(m);
}

// The cells a build reads, copied out for a mesh job made elsewhere: the
// chunk's own, then each existing chunk's across its borders (bordersRead),
// one after the other in `into` (room for five chunks), and the keys of
// those. Whole arrays, each one native copy: the job pads them.
// cellsOf(k, spare): the store's `cells`; data: the chunk's own cells.
export function cellsRead(m, cellsOf, data, cx, cy, cz, into) {
  const keys = [];
  into.set(data, 0);
  bordersRead(cx, cy, cz).forEach((k, i) => {
    const cells = cellsOf(k, m.sides[i]);
    if (!cells) return;
    keys.push(k);
    into.set(cells, keys.length * data.length);
  });
  return keys;
}

// findFaces on cells already in m.padded.
export function findPaddedFaces(m) {
  findBuried(m);
  const { padded, buried, drawn, hides, shownX, shownY, shownZ, shownId, shownFaces, W, H, D, PW, PLANE } = m;
  let shown = 0;
  let faceCount = 0;
  for (let lx = 0; lx < W; lx++) {
    for (let ly = 0; ly < H; ly++) {
      if (buried[ly] === 1) continue;
      let p = paddedAt(m, lx, ly, 0);
      for (let lz = 0; lz < D; lz++, p += PW) {
        const id = padded[p];
        if (drawn[id] === 0) continue;
        const row = id << 8;
        // Visible faces as bits in faceDefs order: +z, -z, +y, -y, +x, -x.
        const faces =
          (hides[row | padded[p + PW]] ^ 1) |
          ((hides[row | padded[p - PW]] ^ 1) << 1) |
          ((hides[row | padded[p + PLANE]] ^ 1) << 2) |
          ((hides[row | padded[p - PLANE]] ^ 1) << 3) |
          ((hides[row | padded[p + 1]] ^ 1) << 4) |
          ((hides[row | padded[p - 1]] ^ 1) << 5);
        if (faces === 0) continue;
        shownX[shown] = lx;
        shownY[shown] = ly;
        shownZ[shown] = lz;
        shownId[shown] = id;
        shownFaces[shown] = faces;
        shown++;
        faceCount += FACE_COUNT[faces];
      }
    }
  }
  m.shown = shown;
  return faceCount;
}

// Second pass: writes the faces that findFaces found into the three arrays,
// from index 0, corners per TRIANGLE_CORNERS; each array holds exactly
// floatsOf(faces) floats.
export function writeFaces(m, position, normal, color, cx, cy, cz) {
  const { shown, shownX, shownY, shownZ, shownId, shownFaces, colorBits } = m;
  const colorOut = new Uint32Array(color.buffer, color.byteOffset, color.length);
  const ox = cx * m.W;
  const oy = cy * m.H;
  const oz = cz * m.D;
  let n = 0;
  for (let c = 0; c < shown; c++) {
    const x = ox + shownX[c];
    const y = oy + shownY[c];
    const z = oz + shownZ[c];
    const id = shownId[c];
    const faces = shownFaces[c];
    const r = colorBits[id * 3];
    const g = colorBits[id * 3 + 1];
    const b = colorBits[id * 3 + 2];
    for (let f = 0; f < 6; f++) {
      if ((faces & (1 << f)) === 0) continue;
      for (let i = f * FLOATS_PER_FACE, end = i + FLOATS_PER_FACE; i < end; i += 3, n += 3) {
        position[n] = FACE_CORNERS[i] + x;
        position[n + 1] = FACE_CORNERS[i + 1] + y;
        position[n + 2] = FACE_CORNERS[i + 2] + z;
        normal[n] = FACE_NORMALS[i];
        normal[n + 1] = FACE_NORMALS[i + 1];
        normal[n + 2] = FACE_NORMALS[i + 2];
        colorOut[n] = r;
        colorOut[n + 1] = g;
        colorOut[n + 2] = b;
      }
    }
  }
}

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
// cells a build reads (gatherCells), a chunk of air, and the cells that show
// faces, in scan order, with their local coordinates, ids and face bits.
export function createMesher(dims, tables) {
  const { CHW: W, CHH: H, CHD: D } = dims;
  const LAYER = W * D;
  const cells = W * H * D;
  const air = new Uint8Array(cells);
  return {
    W, H, D, LAYER,
    ...tables,
    // The chunk's cells and, at the same indices, its four sides' (a
    // missing side is the chunk of air); the layers just below and above it.
    // words: the chunk's cells four at a time (a layer of 16 x 16 cells is
    // a whole number of them).
    data: air,
    words: new Uint32Array(air.buffer),
    west: air,
    east: air,
    north: air,
    south: air,
    below: new Uint8Array(LAYER),
    above: new Uint8Array(LAYER),
    air,
    // Room for a chunk held in another form than a plain array: its own
    // cells, and each neighbour's.
    own: new Uint8Array(cells),
    sides: [0, 1, 2, 3].map(() => new Uint8Array(cells)),
    skipped: new Uint8Array(H),
    shown: 0,
    shownX: new Uint8Array(cells),
    shownY: new Uint8Array(cells),
    shownZ: new Uint8Array(cells),
    shownId: new Uint8Array(cells),
    shownFaces: new Uint8Array(cells),
  };
}

// The chunks across the borders of chunk (cx, cy, cz) whose cells its build
// reads: borders follow idAt, the readable layer cy = 0 for y from 0 to
// CHH - 1, air everywhere else. So layer 0 reads its four sides, and the
// layers just above and below it the layer 0 chunk between them.
export function bordersRead(cx, cy, cz) {
  if (cy === 0) return [packKey(cx - 1, 0, cz), packKey(cx + 1, 0, cz), packKey(cx, 0, cz - 1), packKey(cx, 0, cz + 1)];
  return cy === -1 || cy === 1 ? [packKey(cx, 0, cz)] : [];
}

// The cells a build of chunk (cx, cy, cz) reads (bordersRead), taken where
// they are: the chunk and its sides are read in place and only the layers
// below and above it are copied, so a build copies no chunk. Then the
// layers that show no face. A missing chunk reads as the mesher's all-air
// one. cellsOf(k, spare): the store's `cells`; data: the chunk's own cells.
export function gatherCells(m, cellsOf, data, cx, cy, cz) {
  const { air, sides, below, above, H, LAYER } = m;
  // Layers are looked at four cells at a time, which needs aligned cells.
  if (data.byteOffset % 4 !== 0) {
    m.own.set(data);
    data = m.own;
  }
  m.data = data;
  m.words = new Uint32Array(data.buffer, data.byteOffset, data.length >> 2);
  const keys = bordersRead(cx, cy, cz);
  const side = (i) => (cy === 0 ? cellsOf(keys[i], sides[i]) ?? air : air);
  m.west = side(0);
  m.east = side(1);
  m.north = side(2);
  m.south = side(3);
  below.fill(0);
  above.fill(0);
  if (cy === -1) above.set((cellsOf(keys[0], sides[0]) ?? air).subarray(0, LAYER));
  else if (cy === 1) below.set((cellsOf(keys[0], sides[0]) ?? air).subarray((H - 1) * LAYER, H * LAYER));
  findSkipped(m);
}

// skipped[ly] = 1 when no cell of layer ly can show a face: it holds only
// air, or it and the layers above and below it, with their border cells,
// hide every block.
function findSkipped(m) {
  const { skipped, H } = m;
  let below = closedOutside(m, m.below);
  let here = closedLayer(m, 0);
  for (let ly = 0; ly < H; ly++) {
    const above = ly + 1 < H ? closedLayer(m, ly + 1) : closedOutside(m, m.above);
    skipped[ly] = (below & here & above) | airLayer(m, ly);
    below = here;
    here = above;
  }
}

function airLayer(m, ly) {
  const { words } = m;
  const from = (ly * m.LAYER) >> 2;
  for (let w = from, end = from + (m.LAYER >> 2); w < end; w++) if (words[w] !== 0) return 0;
  return 1;
}

// Layer ly and its border cells in the four sides hide every block.
function closedLayer(m, ly) {
  const { words, hidesAll, west, east, north, south, W, D, LAYER } = m;
  const from = (ly * LAYER) >> 2;
  for (let w = from, end = from + (LAYER >> 2); w < end; w++) {
    const word = words[w];
    if ((hidesAll[word & 0xff] & hidesAll[(word >>> 8) & 0xff] & hidesAll[(word >>> 16) & 0xff] & hidesAll[word >>> 24]) === 0) return 0;
  }
  const layer = ly * LAYER;
  for (let lz = 0; lz < D; lz++) {
    if ((hidesAll[west[layer + lz * W + W - 1]] & hidesAll[east[layer + lz * W]]) === 0) return 0;
  }
  for (let lx = 0; lx < W; lx++) {
    if ((hidesAll[north[layer + (D - 1) * W + lx]] & hidesAll[south[layer + lx]]) === 0) return 0;
  }
  return 1;
}

// The layer just below or above the chunk, whose border cells are air.
function closedOutside(m, layer) {
  if (m.hidesAll[0] === 0) return 0;
  for (let i = 0; i < layer.length; i++) if (m.hidesAll[layer[i]] === 0) return 0;
  return 1;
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
  gatherCells(m, cellsOf, data, cx, cy, cz);
  return findGatheredFaces(m);
}

// The cells a build reads, copied out for a mesh job made elsewhere: the
// chunk's own, then each existing chunk's across its borders (bordersRead),
// one after the other in `into` (room for five chunks), and the keys of
// those. Whole arrays, each one native copy.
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

// findFaces on cells already gathered. A neighbour across a border is read
// from the side or layer beyond it, at the index the border puts it. The
// array and offset of each neighbour along x and y are chosen once a row,
// by arithmetic that every row runs: a row at y = 0 or 31 may first come
// long after the engine has optimized the scan, and a branch first taken
// then would throw the optimized code away.
export function findGatheredFaces(m) {
  const { data, west, east, north, south, below, above, skipped, drawn, hides, shownX, shownY, shownZ, shownId, shownFaces, W, H, D, LAYER } = m;
  const lastX = W - 1;
  const lastZ = (D - 1) * W;
  const toAbove = LAYER + (H - 1) * LAYER;
  let shown = 0;
  let faceCount = 0;
  for (let lx = 0; lx < W; lx++) {
    const atEast = lx === lastX ? 1 : 0;
    const atWest = lx === 0 ? 1 : 0;
    const plusX = atEast === 1 ? east : data;
    const plusXAt = 1 - atEast * W;
    const minusX = atWest === 1 ? west : data;
    const minusXAt = atWest * W - 1;
    for (let ly = 0; ly < H; ly++) {
      if (skipped[ly] === 1) continue;
      const atTop = ly === H - 1 ? 1 : 0;
      const atBottom = ly === 0 ? 1 : 0;
      const plusY = atTop === 1 ? above : data;
      const plusYAt = LAYER - atTop * toAbove;
      const minusY = atBottom === 1 ? below : data;
      const minusYAt = atBottom * LAYER - LAYER;
      for (let lz = 0, i = ly * LAYER + lx; lz < D; lz++, i += W) {
        const id = data[i];
        if (drawn[id] === 0) continue;
        const row = id << 8;
        // Visible faces as bits in faceDefs order: +z, -z, +y, -y, +x, -x.
        const faces =
          (hides[row | (lz < D - 1 ? data[i + W] : south[i - lastZ])] ^ 1) |
          ((hides[row | (lz > 0 ? data[i - W] : north[i + lastZ])] ^ 1) << 1) |
          ((hides[row | plusY[i + plusYAt]] ^ 1) << 2) |
          ((hides[row | minusY[i + minusYAt]] ^ 1) << 3) |
          ((hides[row | plusX[i + plusXAt]] ^ 1) << 4) |
          ((hides[row | minusX[i + minusXAt]] ^ 1) << 5);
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

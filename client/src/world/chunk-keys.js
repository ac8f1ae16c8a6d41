// A chunk's size and its keys: the text key "cx,cy,cz", and the small
// integers the store uses inside (cheap to hash, no string built per
// lookup). Chunks far out keep the text key, so no coordinate is out of
// reach; both kinds live side by side in the same maps and sets.
export const CHW = 16;
export const CHH = 32;
export const CHD = 16;
export const CHUNK_DIMS = Object.freeze({ CHW, CHH, CHD });

export function key(cx, cy, cz) {
  return `${cx},${cy},${cz}`;
}

const XZ_SPAN = 8192;
const Y_SPAN = 16;
const XZ_HALF = XZ_SPAN / 2;
const Y_HALF = Y_SPAN / 2;

export function packKey(cx, cy, cz) {
  const ux = cx + XZ_HALF;
  const uy = cy + Y_HALF;
  const uz = cz + XZ_HALF;
  if (ux >= 0 && ux < XZ_SPAN && uz >= 0 && uz < XZ_SPAN && uy >= 0 && uy < Y_SPAN) {
    return (uy * XZ_SPAN + uz) * XZ_SPAN + ux;
  }
  return key(cx, cy, cz);
}

// A chunk column is keyed by its chunk in the layer cy = 0.
export const columnKey = (cx, cz) => packKey(cx, 0, cz);

export function unpackKey(k) {
  if (typeof k === 'string') return k.split(',').map((part) => parseInt(part, 10));
  const ux = k % XZ_SPAN;
  const rest = (k - ux) / XZ_SPAN;
  const uz = rest % XZ_SPAN;
  return [ux - XZ_HALF, (rest - uz) / XZ_SPAN - Y_HALF, uz - XZ_HALF];
}

export function keyText(k) {
  return typeof k === 'string' ? k : key(...unpackKey(k));
}

// What the crosshair points at: the first non-air cell along the view ray,
// sampled every 0.1 up to just under 6 blocks, and the cell before it, where
// a block would be placed.

export const REACH = Object.freeze({ step: 0.1, max: 6 });

const cellOf = (v) => ({ x: Math.floor(v.x), y: Math.floor(v.y), z: Math.floor(v.z) });

// yaw 0 looks along -z, a positive pitch looks up.
export function viewDirection(yaw, pitch) {
  return { x: -Math.sin(yaw) * Math.cos(pitch), y: Math.sin(pitch), z: -Math.cos(yaw) * Math.cos(pitch) };
}

// eye: the ray's start; dir: a unit vector. Returns { x, y, z, prev } or null.
export function pickBlock(eye, dir, idAt, reach = REACH) {
  let prev = cellOf(eye);
  // t grows by repeated addition, as the sample count depends on its rounding.
  for (let t = 0; t < reach.max; t += reach.step) {
    const cell = cellOf({ x: eye.x + t * dir.x, y: eye.y + t * dir.y, z: eye.z + t * dir.z });
    if (idAt(cell.x, cell.y, cell.z) !== 0) return { ...cell, prev };
    prev = cell;
  }
  return null;
}

// Whether the unit cell at (x, y, z) overlaps the player's box; touching is not overlapping.
export function interPlayer(player, x, y, z) {
  const { pos: p, size } = player;
  const hx = size.x / 2;
  const hz = size.z / 2;
  return x < p.x + hx && x + 1 > p.x - hx && y < p.y + size.y && y + 1 > p.y && z < p.z + hz && z + 1 > p.z - hz;
}

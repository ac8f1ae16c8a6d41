// The player's box against the block grid. A move goes one axis at a time and
// tests only the cells the box's leading face would enter, so a blocked move
// leaves the box where it was rather than bringing it up to the obstacle.
import { SOLID } from '../world/blocks.js';

// solid(x, y, z) on integer cells; cells that idAt reads as air never stop anything.
export function solidTest(idAt, solidIds = SOLID) {
  return (x, y, z) => {
    const id = idAt(x, y, z);
    return id !== 0 && solidIds[id] === true;
  };
}

// The cells the box overlaps, as inclusive ranges per axis.
function boxCells(pos, size) {
  return {
    x: [Math.floor(pos.x - size.x / 2), Math.floor(pos.x + size.x / 2)],
    y: [Math.floor(pos.y), Math.floor(pos.y + size.y)],
    z: [Math.floor(pos.z - size.z / 2), Math.floor(pos.z + size.z / 2)],
  };
}

// The cell the leading face reaches at `next`: the head's layer when rising,
// the feet's when falling; the near or far side's column across.
function leadingCell(axis, next, size, forward) {
  if (axis === 'y') return Math.floor(forward ? next + size.y : next);
  return Math.floor(forward ? next + size[axis] / 2 : next - size[axis] / 2);
}

function anySolid({ x, y, z }, solid) {
  for (let cx = x[0]; cx <= x[1]; cx++) {
    for (let cy = y[0]; cy <= y[1]; cy++) {
      for (let cz = z[0]; cz <= z[1]; cz++) if (solid(cx, cy, cz)) return true;
    }
  }
  return false;
}

// Moves player.pos[axis] by vel[axis] * dt, or, when a solid cell is in the
// way, stops that velocity component and keeps the position.
export function collideAxis(player, axis, dt, solid) {
  const { pos, vel, size } = player;
  const next = pos[axis] + vel[axis] * dt;
  const cells = boxCells(pos, size);
  const forward = vel[axis] > 0;
  // Every layer the leading face crosses counts, so a fall of more than one
  // block in a frame still lands on a one-block floor.
  const from = leadingCell(axis, pos[axis], size, forward);
  const to = leadingCell(axis, next, size, forward);
  cells[axis] = forward ? [Math.min(from + 1, to), to] : [to, Math.max(from - 1, to)];
  if (anySolid(cells, solid)) vel[axis] = 0;
  else pos[axis] = next;
}

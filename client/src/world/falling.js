// Falling blocks: a block that loses its support leaves its cell as a loose
// block, falls, and settles as a block where it lands or is caught by the
// player. Each client simulates its own; nothing of it is sent.
import { REGISTRY } from './blocks.js';

export const FALLING_RULES = Object.freeze({
  falls: 'falling', // which registry set decides: 'falling' (sand) or 'solid' (every solid block)
  guard: true, // a cell whose block is in flight does not fall again meanwhile
  spin: true, // turning rates, damped per step
  damping: 0.9, // sideways speed kept per step; 1 keeps it
  spinDamping: 0.95,
  catchRange: 1.5, // from the box centre to the feet; null: never caught
  gravity: 9.8 * 0.8,
  drift: 0.8, // sideways speeds in [-drift/2, drift/2)
  startVy: -0.1,
  ttl: 10, // s of flight before it is set where it is
  landProbe: 0.6, // how far under the centre the landing test looks
  floor: false, // true: the lowest layer rests on the floor of the world
});

const cellKey = (x, y, z) => `${x},${y},${z}`;

// meshes: { add(id, x, y, z) -> mesh at that centre, remove(mesh) }.
// player: whose feet catch; addInv(id, q): where caught blocks go.
// grounded(x, z): whether the column under x, z is generated. A block in a
// column that is not (edits received before it) would fall out of the world
// where the page that sent them had land; it waits, and the store tries the
// cells around edited air again once the column comes (chunks.js).
export function createFalling({
  store, meshes, player, addInv, random = Math.random, registry = REGISTRY, rules = FALLING_RULES, grounded = () => true,
}) {
  const { idAt } = store;
  const fallsSet = rules.falls === 'solid' ? registry.SOLID : registry.FALLING;
  const loose = [];
  const falling = new Set();

  // A fall empties its cell, and the cells around it are tried before its
  // loose block is made. The cascade runs from a work list rather than from
  // nested calls, in the order those calls would take, so that a structure
  // of any size falls without running out of stack.
  const work = [];
  let asked = null; // cells a fall's own write asked to try, while a cascade runs

  function tryFall(x, y, z) {
    if (asked) {
      asked.push({ x, y, z });
      return;
    }
    asked = [];
    work.push({ x, y, z });
    try {
      while (work.length) {
        const entry = work.pop();
        if (entry.id === undefined) fallFrom(entry);
        else launch(entry);
      }
    } finally {
      asked = null;
      work.length = 0;
    }
  }

  // The cell under y = 0 reads as air, so without a floor a block at y = 0
  // falls out of the world. Where every solid falls, the floor holds the
  // lowest layer: else the whole bottom layer, and all above it, would fall.
  const hangs = (x, y, z) => (y > 0 || !rules.floor) && idAt(x, y - 1, z) === 0;

  function fallFrom({ x, y, z }) {
    const k = cellKey(x, y, z);
    if (rules.guard && falling.has(k)) return;
    if (!grounded(x, z)) return;
    const id = idAt(x, y, z);
    if (!fallsSet[id] || !hangs(x, y, z)) return;
    if (rules.guard) falling.add(k);
    store.setBlock(x, y, z, 0, true); // asks for its six neighbours to be tried
    work.push({ id, x, y, z, k });
    for (let i = asked.length - 1; i >= 0; i--) work.push(asked[i]);
    asked.length = 0;
  }

  function launch({ id, x, y, z, k }) {
    const mesh = meshes.add(id, x + 0.5, y + 0.5, z + 0.5);
    const vel = { x: (random() - 0.5) * rules.drift, y: rules.startVy, z: (random() - 0.5) * rules.drift };
    const block = { id, mesh, vel, ttl: rules.ttl, from: k };
    if (rules.spin) block.rot = { x: 2 * random() - 1, y: 2 * random() - 1, z: 2 * random() - 1 };
    loose.push(block);
  }

  function end(i) {
    const block = loose[i];
    meshes.remove(block.mesh);
    falling.delete(block.from);
    loose.splice(i, 1);
  }

  function caught({ position: c }) {
    if (rules.catchRange === null) return false;
    const { x, y, z } = player.pos;
    return Math.hypot(c.x - x, c.y - y, c.z - z) < rules.catchRange;
  }

  function step(block, dt) {
    const { vel, mesh } = block;
    vel.y -= rules.gravity * dt;
    mesh.position.x += vel.x * dt;
    mesh.position.y += vel.y * dt;
    mesh.position.z += vel.z * dt;
    if (block.rot) {
      mesh.rotation.x += block.rot.x * dt;
      mesh.rotation.y += block.rot.y * dt;
      mesh.rotation.z += block.rot.z * dt;
    }
    block.ttl -= dt;
  }

  // Whether the block ended here; landing sets it into the cell above the
  // one under its centre, when that cell is free.
  function landed(block) {
    const { x, y, z } = block.mesh.position;
    const gx = Math.floor(x);
    const gy = Math.floor(y - rules.landProbe);
    const gz = Math.floor(z);
    if (idAt(gx, gy, gz) === 0 && block.ttl > 0) return false;
    if (idAt(gx, gy + 1, gz) === 0) store.setBlock(gx, gy + 1, gz, block.id, true);
    return true;
  }

  function damp(block) {
    block.vel.x *= rules.damping;
    block.vel.z *= rules.damping;
    if (!block.rot) return;
    block.rot.x *= rules.spinDamping;
    block.rot.y *= rules.spinDamping;
    block.rot.z *= rules.spinDamping;
  }

  // From the last to the first, so that ending one skips none.
  function phys(dt) {
    for (let i = loose.length - 1; i >= 0; i--) {
      const block = loose[i];
      step(block, dt);
      if (caught(block.mesh)) {
        addInv(block.id, 1);
        end(i);
      } else if (landed(block)) {
        end(i);
      } else {
        damp(block);
      }
    }
  }

  return { loose, falling, tryFall, phys };
}

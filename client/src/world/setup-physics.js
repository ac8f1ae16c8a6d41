// The world's own motion: falling blocks, plugged into setBlock's fall hook,
// and the water step. Their per-frame steps go to the frame loop.
import { createLooseMeshes } from '../render/loose-meshes.js';
import { createFalling } from './falling.js';
import { createWater } from './water.js';

// addInv(id, q): where caught blocks go. rules: see falling.js; meshStyle:
// see loose-meshes.js.
export function setupPhysics({ world, scene, player, addInv, rules, meshStyle }) {
  const { store } = world;
  const meshes = createLooseMeshes({ scene, registry: store.registry, style: meshStyle });
  const falling = createFalling({ store, meshes, player, addInv, registry: store.registry, rules, grounded: store.isGenerated });
  world.hooks.tryFall = falling.tryFall;
  const water = createWater({ store });
  return { falling, water, phys: falling.phys, wTick: water.wTick };
}

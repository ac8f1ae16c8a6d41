// The local player's body: its record, and move(dt), the per-frame step that
// walks, jumps, swims and flies it through the block world and then places
// the camera at its eye. Everything the step reads or writes comes in as
// arguments, so it runs without a page.
import { BLOCK_ID, SOLID } from '../world/blocks.js';
import { collideAxis, solidTest } from './collision.js';

// Speeds in blocks/s, accelerations in blocks/s², sizes in blocks, times in ms.
export const MOVEMENT = Object.freeze({
  start: Object.freeze({ x: 8, y: 30, z: 8 }),
  size: Object.freeze({ x: 0.6, y: 1.8, z: 0.6 }),
  hp: 20,
  walkSpeed: 6,
  flySpeed: 10, // creative flight with ShiftLeft held
  gravity: 22,
  waterGravity: 4,
  swimSpeed: 4,
  jumpSpeed: 7,
  groundProbe: 0.1, // how far under the feet centre the jump looks for ground
  eyeHeight: 1.6, // the head cell and the camera
  movingMin: 0.1, // squared length of the key direction that counts as moving
  bobRate: 8, // head-bob phase per second of moving
  bobDecay: 0.9, // phase kept per frame at rest
  bobLift: 0.05,
  bobSide: 0.02,
  flyTaps: 3,
  flyTapWindow: 1500,
  overlayCell: 'head', // which cell in water shows the water overlay: 'head' or 'feet'
  killPlaneY: null, // feet below this put the player back at the spawn; null: no such plane
});

// Survival steps run inside the move; both do nothing until health exists.
// drowning(dt, headInWater) runs before any motion, fallDamage(vy0, water)
// after the vertical move and before the jump test.
export const NO_SURVIVAL = Object.freeze({ drowning() {}, fallDamage() {} });

export function createPlayer(settings = MOVEMENT) {
  return { pos: { ...settings.start }, vel: { x: 0, y: 0, z: 0 }, size: { ...settings.size }, hp: settings.hp };
}

// keys: held keys by physical code; taps: recent Space presses for the fly toggle.
export function createMotion() {
  return { keys: {}, fly: false, taps: [], sway: 0 };
}

function holdsWater(idAt, x, y, z, waterId) {
  return idAt(Math.floor(x), Math.floor(y), Math.floor(z)) === waterId;
}

export function inWater(player, idAt, waterId = BLOCK_ID.water) {
  const { x, y, z } = player.pos;
  return holdsWater(idAt, x, y, z, waterId);
}

export function isHeadInWater(player, idAt, settings = MOVEMENT, waterId = BLOCK_ID.water) {
  const { x, y, z } = player.pos;
  return holdsWater(idAt, x, y + settings.eyeHeight, z, waterId);
}

// The walking direction the held keys ask for, of length 1 or 0. Yaw 0 looks
// along -z; right is forward turned a quarter clockwise seen from above.
export function intent(keys, yaw) {
  const fx = -Math.sin(yaw);
  const fz = -Math.cos(yaw);
  const [rx, rz] = [-fz, fx];
  let x = 0;
  let z = 0;
  if (keys.KeyW) [x, z] = [x + fx, z + fz];
  if (keys.KeyS) [x, z] = [x - fx, z - fz];
  if (keys.KeyA) [x, z] = [x - rx, z - rz];
  if (keys.KeyD) [x, z] = [x + rx, z + rz];
  const length = Math.hypot(x, z);
  return length > 0 ? { x: x / length, z: z / length } : { x: 0, z: 0 };
}

// The eye: raised and bobbing while moving; the sideways offset is along
// world x whatever the view, and stays (0.02) at rest.
export function eyePosition(pos, sway, moving, settings = MOVEMENT) {
  return {
    x: pos.x + Math.cos(sway * 0.5) * settings.bobSide,
    y: pos.y + settings.eyeHeight + (moving ? Math.sin(sway) * settings.bobLift : 0),
    z: pos.z,
  };
}

// Vertical moves in flight go through blocks; only the horizontal ones collide.
function flyStep(dt, sp, { player, motion, solid }) {
  const { pos, vel } = player;
  vel.y = 0;
  if (motion.keys.Space) pos.y += sp * dt;
  if (motion.keys.ShiftLeft) pos.y -= sp * dt;
  collideAxis(player, 'x', dt, solid);
  collideAxis(player, 'z', dt, solid);
}

function walkStep(dt, { water, vy0, survivalMode }, ctx) {
  const { player, motion, solid, survival, out, settings } = ctx;
  const { pos, vel } = player;
  vel.y -= (water ? settings.waterGravity : settings.gravity) * dt;
  if (water && motion.keys.Space) vel.y = settings.swimSpeed;
  collideAxis(player, 'x', dt, solid);
  collideAxis(player, 'z', dt, solid);
  collideAxis(player, 'y', dt, solid);
  if (survivalMode) survival.fallDamage(vy0, water);
  // Only the cell under the feet centre carries a jump, from where the moves ended.
  const ground = solid(Math.floor(pos.x), Math.floor(pos.y - settings.groundProbe), Math.floor(pos.z));
  if (motion.keys.Space && !water && ground) vel.y = settings.jumpSpeed;
  motion.fly = false;
  out.flyFlag('off');
}

// ctx: { player, motion, look, mode(), idAt, solid, out, survival, respawn(), settings }
// out: { health(hp), waterOverlay(opacity), flyFlag(text), camera(x, y, z) }.
export function movePlayer(dt, ctx) {
  const { player, motion, look, idAt, out, settings } = ctx;
  // The frame goes on from wherever the respawn put the feet.
  if (settings.killPlaneY !== null && player.pos.y < settings.killPlaneY) ctx.respawn();
  const mode = ctx.mode();
  const survivalMode = mode === 'survival';
  const water = inWater(player, idAt); // the frame's one water test
  const headInWater = isHeadInWater(player, idAt, settings);
  out.waterOverlay((settings.overlayCell === 'feet' ? water : headInWater) ? 1 : 0);
  // The status line shows health as it stands before this frame's landing,
  // so a fall's damage shows from the next frame on.
  if (survivalMode) {
    ctx.survival.drowning(dt, headInWater);
    out.health(player.hp);
  }
  const dir = intent(motion.keys, look.yaw);
  const flying = mode === 'creative' && motion.fly;
  const sp = flying && motion.keys.ShiftLeft ? settings.flySpeed : settings.walkSpeed;
  // Horizontal velocity is the keys' alone: nothing carries over between frames.
  player.vel.x = dir.x * sp;
  player.vel.z = dir.z * sp;
  const moving = dir.x * dir.x + dir.z * dir.z > settings.movingMin;
  motion.sway = moving ? motion.sway + dt * settings.bobRate : motion.sway * settings.bobDecay;
  const vy0 = player.vel.y;
  if (flying) flyStep(dt, sp, ctx);
  else walkStep(dt, { water, vy0, survivalMode }, ctx);
  const eye = eyePosition(player.pos, motion.sway, moving, settings);
  out.camera(eye.x, eye.y, eye.z);
}

// Puts the feet at `feet` at rest, and the camera at the eye above them at once.
export function placeAt(player, feet, out, settings = MOVEMENT) {
  Object.assign(player.pos, feet);
  Object.assign(player.vel, { x: 0, y: 0, z: 0 });
  out.camera(feet.x, feet.y + settings.eyeHeight, feet.z);
}

// move(dt) for one world: its block lookup and the page's outputs bound once.
// solidIds: the registry's SOLID; respawn(): see killPlaneY.
export function createMove({
  player, motion, look, mode, idAt, out, survival = NO_SURVIVAL, settings = MOVEMENT, solidIds = SOLID, respawn = () => {},
}) {
  const ctx = { player, motion, look, mode, idAt, solid: solidTest(idAt, solidIds), out, survival, respawn, settings };
  return (dt) => movePlayer(dt, ctx);
}

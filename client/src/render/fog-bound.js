// How far from the eye a chunk can still change the picture. Past that the
// exp-squared fog has turned every fragment of it into exactly the fog colour,
// and past the sun's shadow box it casts no shadow, so its mesh can go.

export const FOG_BOUND = Object.freeze({
  // density × view depth at which exp(-x²) drops below 2^-26: the fog factor
  // 1 - exp(-x²) is then exactly 1 in 32-bit floats and the fragment exactly
  // the fog colour. The sky colour is no 8-bit value, so a remainder of less
  // than half an 8-bit step could still flip its rounding.
  cut: Math.sqrt(26 * Math.LN2),
  // Blocks beyond the bound at which a released chunk is rebuilt: seconds of
  // the fastest flight, and a full queue budget of frames even when crossing
  // a chunk a frame.
  margin: 48,
  // Further blocks before a held mesh is released, so a player who turns
  // back and forth at the edge does not rebuild the same chunks again.
  hysteresis: 16,
});

// The horizontal distance from the eye beyond which nothing is seen through
// the fog or past the far plane. Fog grows with view depth, not distance:
// a point at the corner of the frustum (the widest angle the aspect gives)
// is seen at depth = distance × cos(angle). The mirrored view shares the
// projection and the eye's horizontal place, so the same bound holds for it.
// sight: { density, fov (degrees, vertical), aspect, far }.
export function sightReach({ density, fov, aspect, far }, bound = FOG_BOUND) {
  const depth = density > 0 ? Math.min(bound.cut / density, far) : far;
  const half = Math.tan((fov * Math.PI) / 360);
  const tanCorner2 = half * half * (1 + aspect * aspect);
  return depth * Math.sqrt(1 + tanCorner2);
}

// The ball around the sun's target that holds its whole shadow box: the box
// runs from the shadow camera's near to far plane along the line from the sun
// through the target. sun: { position, target: { position }, shadow: { camera } }.
export function shadowBall(sun) {
  const { position, target, shadow } = sun;
  const { near, far, left, right, top, bottom } = shadow.camera;
  const toTarget = Math.hypot(position.x - target.position.x, position.y - target.position.y, position.z - target.position.z);
  const along = Math.max(Math.abs(near - toTarget), Math.abs(far - toTarget));
  const across = Math.hypot(Math.max(Math.abs(left), Math.abs(right)), Math.max(Math.abs(top), Math.abs(bottom)));
  return { x: target.position.x, z: target.position.z, radius: Math.hypot(along, across) };
}

// Horizontal distance from (px, pz) to the nearest point of the rectangle
// from (x0, z0) to (x1, z1).
export function rectDistance(px, pz, x0, z0, x1, z1) {
  const dx = Math.max(x0 - px, 0, px - x1);
  const dz = Math.max(z0 - pz, 0, pz - z1);
  return Math.hypot(dx, dz);
}

// What the rule needs of the page's view, or null while nothing is drawn:
// { x, z, reach, shadow: { x, z, radius } or null }.
export function viewSight({ cam, scene, renderer, sun }, bound = FOG_BOUND) {
  if (!cam || !scene) return null;
  const reach = sightReach({ density: scene.fog?.density ?? 0, fov: cam.fov, aspect: cam.aspect, far: cam.far }, bound);
  const shadows = renderer?.shadowMap.enabled && sun?.castShadow;
  return { x: cam.position.x, z: cam.position.z, reach, shadow: shadows ? shadowBall(sun) : null };
}

// True when some view or a visible shadow may show a part of the column
// (x0, z0)-(x1, z1), with `extra` blocks added to every bound.
export function mayShow(sight, x0, z0, x1, z1, extra) {
  if (rectDistance(sight.x, sight.z, x0, z0, x1, z1) <= sight.reach + extra) return true;
  const { shadow } = sight;
  if (!shadow) return false;
  // A shadow is seen only on ground that is in sight and in the box.
  const eyeToBox = Math.hypot(sight.x - shadow.x, sight.z - shadow.z);
  return eyeToBox <= sight.reach + shadow.radius + extra && rectDistance(shadow.x, shadow.z, x0, z0, x1, z1) <= shadow.radius + extra;
}

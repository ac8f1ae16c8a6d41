// Seeded pseudo-random numbers, so generated content is identical on every build.

// mulberry32: tiny, fast and good enough for texture and audio noise.
export function createRandom(seed) {
  let state = seed >>> 0;
  return function next() {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Whole number in [min, max], both ends included.
export function randomInt(next, min, max) {
  return min + Math.floor(next() * (max - min + 1));
}

// FNV-1a, to give every generated file its own stream: adding a file never
// changes the noise of the others.
export function seedFromName(name) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < name.length; i++) {
    hash = Math.imul(hash ^ name.charCodeAt(i), 0x01000193);
  }
  return hash >>> 0;
}

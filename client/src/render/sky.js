// The day-night cycle: from the game clock, the sun's place and brightness,
// the ambient light, and the colour of the sky and the fog.

export const SKY = Object.freeze({
  cycle: 24000, // game units per day
  speed: 10, // game units per second of game time
  sunRadius: 100,
  sunZ: 40,
  minSun: 0.1,
  minAmbient: 0.1,
  ambientScale: 0.5,
  colors: Object.freeze({ night: 0x0a0a2a, morning: 0xffd8b8, day: 0x87c6ff, evening: 0xff8c69 }),
});

// Each quarter of the day blends from one key colour to the next.
const QUARTERS = Object.freeze([['night', 'morning'], ['morning', 'day'], ['day', 'evening'], ['evening', 'night']]);

const channels = (hex) => [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255].map((c) => c / 255);

// Each quarter's two key colours as channels, split once per colour table.
const quarterChannels = new WeakMap();
function keyChannels(colors) {
  if (!quarterChannels.has(colors)) quarterChannels.set(colors, QUARTERS.map((pair) => pair.map((name) => channels(colors[name]))));
  return quarterChannels.get(colors);
}

// { r, g, b } from 0 to 1 for a time of day from 0 up to 1.
export function skyColor(timeOfDay, settings = SKY) {
  const quarter = Math.min(3, Math.floor(timeOfDay / 0.25));
  const f = (timeOfDay - quarter * 0.25) / 0.25;
  const [from, to] = keyChannels(settings.colors)[quarter];
  const [r, g, b] = from.map((c, i) => c + (to[i] - c) * f);
  return { r, g, b };
}

// One unpaused frame. clock: the loop state holding gameTime; sky: { sun,
// ambientLight, scene } (anything with the same fields will do).
export function dayNightStep(clock, dt, { sun, ambientLight, scene }, settings = SKY) {
  clock.gameTime += dt * settings.speed;
  const timeOfDay = (clock.gameTime % settings.cycle) / settings.cycle;
  const a = timeOfDay * 2 * Math.PI;
  sun.position.set(settings.sunRadius * Math.cos(a), settings.sunRadius * Math.sin(a), settings.sunZ);
  const { r, g, b } = skyColor(timeOfDay, settings);
  scene.background.setRGB(r, g, b);
  scene.fog.color.setRGB(r, g, b);
  sun.intensity = Math.max(settings.minSun, Math.sin(a));
  ambientLight.intensity = Math.max(settings.minAmbient, settings.ambientScale * Math.sin(a));
}

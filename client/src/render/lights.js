// The ambient light and the sun, at the values they hold until the day-night
// cycle first moves them. A sun without `shadow` settings casts no shadows.
import { AmbientLight, DirectionalLight } from 'three';

export const LIGHTS = Object.freeze({
  ambient: { color: 0xffffff, intensity: 0.5 },
  sun: {
    color: 0xfff2d0,
    intensity: 0.85,
    position: [60, 120, 40],
    shadow: {
      mapSize: 2048,
      // Centred on the line from the sun to the origin, not on the player.
      camera: { near: 1, far: 400, left: -120, right: 120, top: 120, bottom: -120 },
    },
  },
});

export function addLights(scene, settings = LIGHTS) {
  const ambientLight = new AmbientLight(settings.ambient.color, settings.ambient.intensity);
  const { sun: s } = settings;
  const sun = new DirectionalLight(s.color, s.intensity);
  sun.position.set(...s.position);
  if (s.shadow) {
    sun.castShadow = true;
    sun.shadow.mapSize.set(s.shadow.mapSize, s.shadow.mapSize);
    Object.assign(sun.shadow.camera, s.shadow.camera);
    sun.shadow.camera.updateProjectionMatrix();
  }
  scene.add(ambientLight, sun);
  return { ambientLight, sun };
}

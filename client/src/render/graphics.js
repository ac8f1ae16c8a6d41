// Graphics presets: shadows, their map size and filter, and the fog density.
// A null cell leaves the current value as it is.
import { PCFShadowMap, PCFSoftShadowMap } from 'three';

export const PRESETS = Object.freeze({
  low: { shadows: false, mapSize: null, filter: null, fog: 0.02 },
  medium: { shadows: true, mapSize: 1024, filter: 'pcf', fog: 0.012 },
  high: { shadows: true, mapSize: 2048, filter: 'pcfSoft', fog: 0.01 },
  cosmos: { shadows: true, mapSize: 4096, filter: 'pcfSoft', fog: 0.008 },
});

const FILTERS = { pcf: PCFShadowMap, pcfSoft: PCFSoftShadowMap };

function markForRecompile(scene) {
  scene.traverse((object) => {
    if (!object.material) return;
    for (const material of [object.material].flat()) material.needsUpdate = true;
  });
}

// view: { renderer, sun, scene, water }; nothing happens before a world has them.
export function applyGraphicsSettings(quality, view, presets = PRESETS, filters = FILTERS) {
  const { renderer, sun, scene, water } = view;
  const preset = presets[quality];
  if (!renderer || !sun || !scene || !preset) return;
  renderer.shadowMap.enabled = preset.shadows;
  if (preset.mapSize !== null && sun.shadow.mapSize.x !== preset.mapSize) {
    sun.shadow.mapSize.set(preset.mapSize, preset.mapSize);
    // The renderer makes a shadow map only when the light has none, so the
    // one of the old size must go for the new size to take effect.
    sun.shadow.map?.dispose();
    sun.shadow.map = null;
  }
  if (preset.filter !== null) renderer.shadowMap.type = filters[preset.filter];
  scene.fog.density = preset.fog;
  if (water) water.visible = true;
  markForRecompile(scene);
}

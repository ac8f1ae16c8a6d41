// The sea surface: one large horizontal mirror just under the top of the
// highest water cells. Its reflection texture keeps the size it is made with.
import { PlaneGeometry } from 'three';
import { Reflector } from 'three/examples/jsm/objects/Reflector.js';

export const WATER_PLANE = Object.freeze({ size: 10000, height: 16.5, clipBias: 0.003, color: 0x8899aa });

export function addWaterPlane(scene, win, settings = WATER_PLANE) {
  const water = new Reflector(new PlaneGeometry(settings.size, settings.size), {
    clipBias: settings.clipBias,
    textureWidth: win.innerWidth * win.devicePixelRatio,
    textureHeight: win.innerHeight * win.devicePixelRatio,
    color: settings.color,
  });
  water.rotation.x = -Math.PI / 2;
  water.position.set(0, settings.height, 0);
  scene.add(water);
  return water;
}

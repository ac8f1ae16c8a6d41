// The mirror plane's shader has no fog, so far out it shows its own colour
// behind land that the fog has turned into pure fog colour: without the land
// the picture would change. Past the depth at which the fog is complete the
// plane is drawn in the fog colour too, like everything else there.
import { Color } from 'three';
import { FOG_BOUND } from './fog-bound.js';

const AFTER_VERTEX = '#include <logdepthbuf_vertex>';
const AFTER_FRAGMENT = '#include <encodings_fragment>';

// The cut is rounded down: water behind released land must be cut.
export function fogFarWater(water, cut = FOG_BOUND.cut) {
  const { material } = water;
  material.fog = true;
  // Filled in from the scene's fog at every draw.
  Object.assign(material.uniforms, { fogColor: { value: new Color() }, fogDensity: { value: 0 }, fogNear: { value: 1 }, fogFar: { value: 2000 } });
  material.vertexShader = `#include <fog_pars_vertex>\n${material.vertexShader}`.replace(
    AFTER_VERTEX,
    `${AFTER_VERTEX}\n\tvec4 mvPosition = modelViewMatrix * vec4( position, 1.0 );\n\t#include <fog_vertex>`,
  );
  material.fragmentShader = `#include <fog_pars_fragment>\n${material.fragmentShader}`.replace(
    AFTER_FRAGMENT,
    `${AFTER_FRAGMENT}\n\t#ifdef FOG_EXP2\n\tif ( fogDensity * vFogDepth >= ${(Math.floor(cut * 1e6) / 1e6).toFixed(6)} ) gl_FragColor.rgb = fogColor;\n\t#endif`,
  );
  material.needsUpdate = true;
  return water;
}

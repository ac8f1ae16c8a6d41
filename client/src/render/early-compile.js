// The shader programs of a world's first frame, asked for before the spawn so
// that the GPU process compiles and links them while the page builds the
// world, instead of the first frame waiting for each link in turn.
//
// Stand-in materials with the settings of the real ones make the programs;
// three.js shares a program between materials whose settings match, so the
// first frame's materials find them made. three.js reads a new program's
// uniforms at once, and that read waits for the link: the programs made here
// skip it, as their stand-ins are never drawn. The first frame reads them,
// long after the links are done.
import {
  AmbientLight, BackSide, BufferGeometry, DoubleSide, FrontSide, Mesh, MeshDepthMaterial, MeshLambertMaterial, RGBADepthPacking, Scene,
} from 'three';
import { CHUNK_MATERIAL } from './chunk-meshes.js';

// The uniforms of a program that no draw uses.
const NO_UNIFORMS = Object.freeze({ seq: Object.freeze([]), map: Object.freeze({}) });

// The shadow pass draws a mesh's other side, as three.js does under PCF filters.
const SHADOW_SIDE = { [FrontSide]: BackSide, [BackSide]: FrontSide, [DoubleSide]: DoubleSide };

// view: { renderer, scene, cam, water } once lights, water plane and preset
// are in place. Returns { ask, release }. ask(), once the world stands and
// before its first frame, asks about the programs, when their links are done
// and nothing else is queued for the GPU: a question in the middle of a frame
// would wait for all of the frame's uploads and draws before it. release(),
// once the first frame has drawn, lets go of the stand-ins (the programs stay
// with the materials that use them).
export function compileEarly({ renderer, scene, cam, water }) {
  const geometry = new BufferGeometry();
  const lights = scene.children.filter((object) => object.isLight).map((light) => light.clone());
  const chunk = new MeshLambertMaterial(CHUNK_MATERIAL);
  const materials = [chunk];
  if (water) materials.push(water.material.clone());
  const stages = [standIn(scene.fog, lights, materials, geometry)];
  if (renderer.shadowMap.enabled && lights.some((light) => light.castShadow)) {
    // three.js draws a frame's shadows with its own depth material, without
    // fog, and before it takes in the frame's lights: the first frame's shadow
    // pass sees shadows cast but no lights. A shadow-casting ambient light
    // gives that state, as ambient light is not one of the lights a program
    // is made for.
    const depth = new MeshDepthMaterial({ depthPacking: RGBADepthPacking, side: SHADOW_SIDE[chunk.side] });
    const caster = new AmbientLight();
    caster.castShadow = true;
    materials.push(depth);
    stages.push(standIn(null, [caster], [depth], geometry));
  }
  const programs = withoutLinkWaits(renderer, () => {
    for (const stage of stages) renderer.compile(stage, cam);
  });
  // The browser holds WebGL commands back until something makes it send
  // them; without this the GPU process would see the links only when the
  // first frame asks about them.
  renderer.getContext().flush();
  return {
    ask() {
      for (const program of programs) {
        program.getUniforms();
        program.getAttributes();
      }
    },
    release() {
      for (const material of materials) material.dispose();
      geometry.dispose();
    },
  };
}

function standIn(fog, lights, materials, geometry) {
  const stage = new Scene();
  stage.fog = fog;
  stage.add(...lights);
  for (const material of materials) stage.add(new Mesh(geometry, material));
  return stage;
}

// Runs compile() with every program it creates spared the uniform read, then
// gives the programs their reads back for the draws that will use them.
// Returns the programs made.
function withoutLinkWaits(renderer, compile) {
  const programs = renderer.info.programs;
  if (!Array.isArray(programs)) {
    compile();
    return [];
  }
  const spared = [];
  programs.push = function push(...added) {
    for (const program of added) {
      spared.push([program, program.getUniforms]);
      program.getUniforms = () => NO_UNIFORMS;
    }
    return Array.prototype.push.apply(this, added);
  };
  try {
    compile();
  } finally {
    delete programs.push;
    for (const [program, getUniforms] of spared) program.getUniforms = getUniforms;
  }
  return spared.map(([program]) => program);
}

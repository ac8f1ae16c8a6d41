// The presentation part of a world start: scene, camera, renderer, lights,
// the water plane and the starting graphics preset; then, once the world
// stands, the frame loop and the resize handler. A lighter page leaves out
// what its settings name as absent.
import { Vector3 } from 'three';
import { $ } from '../shell/dom.js';
import { CHW, CHD } from '../world/chunks.js';
import { createFrameLoop, LOOP } from './frame-loop.js';
import { compileEarly } from './early-compile.js';
import { applyGraphicsSettings } from './graphics.js';
import { addLights, LIGHTS } from './lights.js';
import { dayNightStep } from './sky.js';
import { addWaterPlane } from './water-plane.js';
import { fogFarWater } from './far-water.js';
import { createCamera, createRenderer, createScene, fitToWindow, RENDERER, rendererAvailable, view } from './view.js';

// preset: the graphics preset a world starts with, or null for none.
// hud: which of the view's own frame steps run (FPS count, debug values,
// day-night cycle).
export const VIEW_SETUP = Object.freeze({
  renderer: RENDERER,
  lights: LIGHTS,
  waterPlane: true,
  preset: 'medium',
  loop: LOOP,
  hud: Object.freeze({ fps: true, debug: true, dayNight: true }),
});

// The view's first half: renderer, scene and camera. { view }, or
// { failure } when there is nothing to draw with: no three.js
// ("noLibrary"), or no WebGL ("noWebGL").
export function openView(win, settings = VIEW_SETUP) {
  if (!rendererAvailable()) return { failure: 'noLibrary' };
  let renderer;
  try {
    renderer = createRenderer(win, settings.renderer);
  } catch {
    return { failure: 'noWebGL' };
  }
  renderer.debug.checkShaderErrors = view.debug.checkShaderErrors;
  Object.assign(view, { scene: createScene(), cam: createCamera(win), renderer, canvas: renderer.domElement });
  return { view };
}

// The second half: lights, the water plane, the starting preset, and the
// first frame's shader programs asked for, so that the GPU process makes
// them while the world is built.
export function dressView(win, settings = VIEW_SETUP) {
  const { scene } = view;
  Object.assign(view, addLights(scene, settings.lights));
  if (settings.waterPlane) view.water = fogFarWater(addWaterPlane(scene, win));
  if (settings.preset !== null) applyGraphicsSettings(settings.preset, view);
  if (view.debug.earlyCompile) earlyPrograms = compileEarly(view);
}

// The early compile's programs and stand-ins, until the first frame has drawn.
let earlyPrograms = null;

// Where the camera stood and looked when the latest frame was drawn: what the
// player saw is what the crosshair targets. Null before the first frame.
let drawn = null;
export const sight = () => drawn;

function recordSight(cam) {
  drawn ??= { eye: new Vector3(), dir: new Vector3() };
  drawn.eye.copy(cam.position);
  cam.getWorldDirection(drawn.dir);
}

function chunkLabel(x, z) {
  return `${Math.floor(x / CHW)}, ${Math.floor(z / CHD)}`;
}

// Writes the debug values; the elements are looked up once, not every frame.
function debugWriter(doc) {
  const [x, y, z, chunk, world] = ['#dbg-x', '#dbg-y', '#dbg-z', '#dbg-chunk', '#dbg-world'].map((id) => $(id, doc));
  return (pos, name) => {
    x.textContent = pos.x.toFixed(2);
    y.textContent = pos.y.toFixed(2);
    z.textContent = pos.z.toFixed(2);
    chunk.textContent = chunkLabel(pos.x, pos.z);
    world.textContent = name;
  };
}

// The view's own frame steps that the settings ask for.
function hudSteps(win, game, hud) {
  const steps = {};
  if (hud.fps) {
    const fps = $('#fps', win.document);
    steps.showFps = (frames) => {
      fps.textContent = String(frames);
    };
  }
  if (hud.debug) {
    const writeDebug = debugWriter(win.document);
    steps.writeDebug = () => writeDebug(game.player.pos, game.save.name);
  }
  if (hud.dayNight) steps.dayNight = (dt, clock) => dayNightStep(clock, dt, view);
  return steps;
}

// steps: the world's own frame steps (move, ensureAround, ...); the view adds
// the FPS count, debug values and the render. onFirstFrame runs after the
// first render.
export function startFrameLoop({ win, game, steps, onFirstFrame, settings = VIEW_SETUP }) {
  let firstFrame = onFirstFrame;
  const frameLoop = createFrameLoop({
    clock: win.performance,
    requestFrame: (callback) => win.requestAnimationFrame(callback),
    isPaused: () => game.paused,
    table: settings.loop,
    steps: {
      ...hudSteps(win, game, settings.hud),
      ...steps,
      render: () => {
        view.renderer.render(view.scene, view.cam);
        recordSight(view.cam);
        firstFrame?.();
        firstFrame = null;
        earlyPrograms?.release();
        earlyPrograms = null;
      },
    },
  });
  earlyPrograms?.ask();
  frameLoop.start();
  win.addEventListener('resize', () => fitToWindow(win, view.cam, view.renderer));
  // three.js's own listener, added first, has made the renderer anew; the
  // chunk meshes' vertices are no longer in the page to upload again.
  view.canvas.addEventListener('webglcontextrestored', () => game.world.chunkMeshes.buildAllAgain());
  return frameLoop;
}

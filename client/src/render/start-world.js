// Turns the page from its menus into a running world for one world record:
// scene, camera and renderer, the world's own state, the spawn, and the frame loop.
import { $ } from '../shell/dom.js';
import { NOTICES, showNotice } from '../shell/page-notice.js';
import { createWorld, publishSetBlock } from '../world/world.js';
import { CHW, CHD } from '../world/chunks.js';
import { createFrameLoop } from './frame-loop.js';
import { addLights } from './lights.js';
import { createCamera, createRenderer, createScene, fitToWindow, VIEW, view } from './view.js';

// The page's game state that is not the world's: read across the client.
export const game = { mode: 'creative', paused: false, save: null, world: null, player: null, frameLoop: null };

function chunkLabel(x, z) {
  return `${Math.floor(x / CHW)}, ${Math.floor(z / CHD)}`;
}

function writeDebug(player, name) {
  const { x, y, z } = player.pos;
  $('#dbg-x').textContent = x.toFixed(2);
  $('#dbg-y').textContent = y.toFixed(2);
  $('#dbg-z').textContent = z.toFixed(2);
  $('#dbg-chunk').textContent = chunkLabel(x, z);
  $('#dbg-world').textContent = name;
}

function createPresentation(win) {
  let renderer;
  try {
    renderer = createRenderer(win);
  } catch {
    return null;
  }
  const scene = createScene();
  const cam = createCamera(win);
  Object.assign(view, { scene, cam, renderer, canvas: renderer.domElement }, addLights(scene));
  return view;
}

function frameSteps(world, player, onFirstFrame) {
  let firstFrame = onFirstFrame;
  return {
    showFps: (frames) => {
      $('#fps').textContent = String(frames);
    },
    writeDebug: () => writeDebug(player, game.save.name),
    ensureAround: () => world.ensureAround(player.pos.x, player.pos.z),
    remeshTick: (limit) => world.remeshTick(limit),
    render: () => {
      view.renderer.render(view.scene, view.cam);
      firstFrame?.();
      firstFrame = null;
    },
  };
}

// notice: the "Generating world…" message shown since Play, gone with the first frame.
export function startWorld(save, { win = window, notice = null } = {}) {
  game.save = save;
  game.mode = save.mode;
  $('#modeLbl').textContent = save.mode;
  if (!createPresentation(win)) {
    notice?.remove();
    showNotice(NOTICES.noWebGL, win.document);
    return;
  }
  const world = createWorld({ scene: view.scene, seed: save.seed });
  publishSetBlock(world, win);
  const feet = world.spawn();
  const player = { pos: { ...feet } };
  view.cam.position.set(feet.x, feet.y + VIEW.eyeHeight, feet.z);
  Object.assign(game, { world, player });
  game.frameLoop = createFrameLoop({
    clock: win.performance,
    requestFrame: (callback) => win.requestAnimationFrame(callback),
    isPaused: () => game.paused,
    steps: frameSteps(world, player, () => notice?.remove()),
  });
  game.frameLoop.start();
  win.addEventListener('resize', () => fitToWindow(win, view.cam, view.renderer));
}

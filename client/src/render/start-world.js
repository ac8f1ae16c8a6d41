// Turns the page from its menus into a running world for one world record:
// scene, camera and renderer, the world's own state, the spawn, and the frame loop.
import { MOVEMENT } from '../player/movement.js';
import { setupPlayer } from '../player/setup-player.js';
import { $ } from '../shell/dom.js';
import { NOTICES, showNotice } from '../shell/page-notice.js';
import { createWorld, publishSetBlock } from '../world/world.js';
import { CHW, CHD } from '../world/chunks.js';
import { createFrameLoop } from './frame-loop.js';
import { addLights } from './lights.js';
import { createCamera, createRenderer, createScene, fitToWindow, rendererAvailable, view } from './view.js';

// The page's game state that is not the world's: read across the client.
export const game = { mode: 'creative', paused: false, save: null, world: null, player: null, look: null, frameLoop: null };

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

function frameSteps(win, world, player, move, onFirstFrame) {
  let firstFrame = onFirstFrame;
  const writeDebug = debugWriter(win.document);
  const fps = $('#fps', win.document);
  return {
    showFps: (frames) => {
      fps.textContent = String(frames);
    },
    writeDebug: () => writeDebug(player.pos, game.save.name),
    move,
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
// inventoryOpen(): whether the inventory screen is open; there is none yet.
export function startWorld(save, { win = window, notice = null, inventoryOpen = () => false } = {}) {
  game.save = save;
  game.mode = save.mode;
  $('#modeLbl').textContent = save.mode;
  if (!rendererAvailable() || !createPresentation(win)) {
    notice?.remove();
    showNotice(rendererAvailable() ? NOTICES.noWebGL : NOTICES.noLibrary, win.document);
    return;
  }
  const world = createWorld({ scene: view.scene, seed: save.seed });
  publishSetBlock(world, win);
  const { player, look, move } = setupPlayer({
    win, world, cam: view.cam, canvas: view.canvas, mode: () => game.mode, inventoryOpen,
  });
  const feet = world.spawn();
  Object.assign(player.pos, feet);
  view.cam.position.set(feet.x, feet.y + MOVEMENT.eyeHeight, feet.z);
  Object.assign(game, { world, player, look });
  game.frameLoop = createFrameLoop({
    clock: win.performance,
    requestFrame: (callback) => win.requestAnimationFrame(callback),
    isPaused: () => game.paused,
    steps: frameSteps(win, world, player, move, () => notice?.remove()),
  });
  game.frameLoop.start();
  win.addEventListener('resize', () => fitToWindow(win, view.cam, view.renderer));
}

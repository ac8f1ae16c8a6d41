// The page's presentation objects: the scene, camera and renderer that a world
// start creates, and its lights. Empty until a world starts; a scene that
// exists means a world runs.
import { Color, FogExp2, PCFSoftShadowMap, PerspectiveCamera, Scene, WebGLRenderer } from 'three';

export const VIEW = Object.freeze({
  sky: 0x87c6ff,
  fogDensity: 0.012,
  fov: 75,
  near: 0.1,
  far: 1000,
});

// debug: switches a browser test or benchmark may flip before a world starts.
// Shader error checks make the page wait for every program's link, so a
// player's page goes without them; the early compile makes the first frame's
// programs while the world is generated. workers: how many job workers a
// world starts with, null for one fewer than the cores, 0 for none.
export const view = {
  scene: null, cam: null, renderer: null, canvas: null, sun: null, ambientLight: null, water: null,
  debug: { checkShaderErrors: false, earlyCompile: true, workers: null },
};

export function createScene(settings = VIEW) {
  const scene = new Scene();
  scene.background = new Color(settings.sky);
  scene.fog = new FogExp2(settings.sky, settings.fogDensity);
  return scene;
}

export function createCamera(win, settings = VIEW) {
  const cam = new PerspectiveCamera(settings.fov, win.innerWidth / win.innerHeight, settings.near, settings.far);
  cam.rotation.order = 'YXZ'; // yaw about y, then pitch about x
  return cam;
}

// How the renderer is made: one drawing pixel per CSS pixel and no
// antialiasing, as software and weak GPUs pay per pixel. shadows: null for
// no shadow map.
export const RENDERER = Object.freeze({ antialias: false, powerPreference: 'default', shadows: PCFSoftShadowMap });

// Throws when the browser cannot give a WebGL context.
export function createRenderer(win, settings = RENDERER) {
  const renderer = new WebGLRenderer({ antialias: settings.antialias, powerPreference: settings.powerPreference });
  renderer.setPixelRatio(1);
  renderer.setSize(win.innerWidth, win.innerHeight);
  renderer.shadowMap.enabled = settings.shadows !== null;
  if (settings.shadows !== null) renderer.shadowMap.type = settings.shadows;
  win.document.body.appendChild(renderer.domElement);
  return renderer;
}

// False when the three.js script could not be fetched: the page then has menus
// but nothing to draw a world with.
export const rendererAvailable = () => typeof WebGLRenderer === 'function';

export function fitToWindow(win, cam, renderer) {
  cam.aspect = win.innerWidth / win.innerHeight;
  cam.updateProjectionMatrix();
  renderer.setSize(win.innerWidth, win.innerHeight);
}

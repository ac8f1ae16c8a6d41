// Stands in for the 'three' package inside the bundle. The page loads three.js
// from its own script tag as the global THREE; modules bundled from the npm
// package (such as Reflector) import from 'three' and must get that same copy,
// never a second one. Add a name here when a bundled module needs it: the
// build fails with "No matching export" until it is listed.
// When the script could not be fetched the menus still work; only a world
// start fails, and it says so.
const THREE = globalThis.THREE ?? {};

export const {
  AmbientLight,
  BackSide,
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  Color,
  CylinderGeometry,
  DirectionalLight,
  DoubleSide,
  FogExp2,
  FrontSide,
  Frustum,
  Group,
  HalfFloatType,
  LinearEncoding,
  Matrix4,
  MeshDepthMaterial,
  MeshLambertMaterial,
  NoToneMapping,
  PCFShadowMap,
  PCFSoftShadowMap,
  PerspectiveCamera,
  Plane,
  PlaneGeometry,
  RGBADepthPacking,
  Scene,
  ShaderMaterial,
  SphereGeometry,
  UniformsUtils,
  Vector3,
  Vector4,
  WebGLRenderTarget,
  WebGLRenderer,
} = THREE;

// Reflector's module extends Mesh as the page loads; without three.js a
// stand-in class lets the rest of the page load all the same.
export const Mesh = THREE.Mesh ?? class MissingThreeMesh {};

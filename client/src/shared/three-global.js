// Stands in for the 'three' package inside the bundle. The page loads three.js
// from its own script tag as the global THREE; modules bundled from the npm
// package (such as Reflector) import from 'three' and must get that same copy,
// never a second one. Add a name here when a bundled module needs it: the
// build fails with "No matching export" until it is listed.
const THREE = globalThis.THREE;

export const {
  Color,
  HalfFloatType,
  LinearEncoding,
  Matrix4,
  Mesh,
  NoToneMapping,
  PerspectiveCamera,
  Plane,
  ShaderMaterial,
  UniformsUtils,
  Vector3,
  Vector4,
  WebGLRenderTarget,
} = THREE;

// A chunk mesh's vertex arrays are the page's copy of what the renderer puts
// on the GPU. Once they are there the page lets go of them, so a far view
// holds its vertices once, not twice; a lost GPU context is answered by
// building the meshes again from the blocks (chunk-meshes.js).
//
// The renderer uploads only what passes its frustum test, and a mesh behind
// the camera would keep its arrays until the player turned round. So a new
// mesh skips that test until its upload, and is drawn then only if the
// camera sees it; its bounding sphere, which every later frame culls by, is
// made from the positions before they go.
import { Frustum, Matrix4 } from 'three';

// Made at the first use, not at load: a page offline has no three.js, and
// its menus must still work.
let culling = null;

function inView(mesh, camera) {
  culling ??= { frustum: new Frustum(), viewProjection: new Matrix4() };
  const { frustum, viewProjection } = culling;
  viewProjection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
  return frustum.setFromProjectionMatrix(viewProjection).intersectsObject(mesh);
}

// The whole draw of a mesh the camera does not see is left out; its upload,
// which comes before, is not.
function drawOnlyInView(renderer, scene, camera, geometry) {
  if (!inView(this, camera)) geometry.drawRange.count = 0;
}

function endFirstDraw(renderer, scene, camera, geometry) {
  geometry.drawRange.count = Infinity;
  delete this.onBeforeRender;
  delete this.onAfterRender;
}

// onUploaded(): once every attribute is on the GPU and its array gone.
export function dropArraysOnUpload(mesh, onUploaded = () => {}) {
  const { geometry } = mesh;
  const attributes = Object.values(geometry.attributes);
  let left = attributes.length;
  mesh.frustumCulled = false;
  mesh.onBeforeRender = drawOnlyInView;
  mesh.onAfterRender = endFirstDraw;
  for (const attribute of attributes) {
    attribute.onUpload(function dropArray() {
      if (this === geometry.attributes.position) {
        if (geometry.boundingSphere === null) geometry.computeBoundingSphere();
        mesh.frustumCulled = true;
      }
      this.array = null;
      if (--left === 0) onUploaded();
    });
  }
}

// Whether the page still holds the mesh's vertex arrays.
export const holdsArrays = (mesh) => mesh.geometry.attributes.position.array !== null;

// The chunk meshes' own group in the scene. three.js's remove looks the
// child up in the children array and splices it out, which a far view with
// thousands of meshes pays for on every release. Here each mesh knows its
// place, and a removal moves the last child into the hole: adding and
// removing cost the same however many meshes the group holds. The order of
// the children means nothing to the renderer, which sorts what it draws.
import { Group } from 'three';

export function createChunkGroup(scene) {
  const group = new Group();
  group.name = 'chunks';
  // The meshes sit at the origin without a transform.
  group.matrixAutoUpdate = false;
  scene.add(group);
  const { children } = group;

  // A mesh's place is kept on the mesh itself: a map of thousands of meshes
  // would be rehashed as a shrinking view empties it, a long pause at once.
  function add(mesh) {
    mesh.parent = group;
    mesh.userData.place = children.length;
    children.push(mesh);
  }

  function remove(mesh) {
    if (mesh.parent !== group) return;
    const at = mesh.userData.place;
    const last = children.pop();
    if (last !== mesh) {
      children[at] = last;
      last.userData.place = at;
    }
    mesh.parent = null;
  }

  return { group, add, remove };
}

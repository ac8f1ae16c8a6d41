// The scene objects of loose blocks: one box each, in the block's colour,
// released when the block ends.
import { BoxGeometry, Mesh, MeshLambertMaterial } from 'three';

export const LOOSE_MESH_STYLE = Object.freeze({ shadows: true });

export function createLooseMeshes({ scene, registry, style = LOOSE_MESH_STYLE }) {
  return {
    add(id, x, y, z) {
      const mesh = new Mesh(new BoxGeometry(1, 1, 1), new MeshLambertMaterial({ color: registry.BLOCKS[id].color }));
      mesh.position.set(x, y, z);
      mesh.castShadow = style.shadows;
      mesh.receiveShadow = style.shadows;
      scene.add(mesh);
      return mesh;
    },
    remove(mesh) {
      scene.remove(mesh);
      mesh.geometry.dispose();
      mesh.material.dispose();
    },
  };
}

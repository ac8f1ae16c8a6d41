// What a player would see wrong in the square of chunk columns around them:
// chunks with blocks but no mesh (holes), and meshes that a build of the
// chunk now would not repeat (stale: drawn before a neighbour's column came,
// or before an edit). The tree's own mesher module and chunk keys are
// passed in, so that a benchmark can look at an older tree's world too.
export function squareFaults(world, { createMesher, faceTables, findFaces, floatsOf, writeFaces }, packKey, { cx, cz, r }) {
  const { store, meshes } = world;
  const mesher = createMesher(store.dims, faceTables(store.registry));
  const faults = { holes: 0, stale: 0 };
  for (let x = cx - r; x <= cx + r; x++) {
    for (let z = cz - r; z <= cz + r; z++) {
      for (const cy of [0, 1]) {
        const k = packKey(x, cy, z);
        const data = store.cells(k, mesher.own);
        if (!data) continue;
        const mesh = meshes.get(k);
        if (!mesh) faults.holes++;
        else if (!sameMesh(mesh, mesher, store, data, x, cy, z)) faults.stale++;
      }
    }
  }
  return faults;

  function sameMesh(mesh, m, s, data, x, cy, z) {
    const floats = floatsOf(findFaces(m, s.cells, data, x, cy, z));
    const shown = mesh.geometry.getAttribute('position').array;
    if (shown.length !== floats) return false;
    const arrays = [0, 1, 2].map(() => new Float32Array(floats));
    writeFaces(m, ...arrays, x, cy, z);
    return arrays[0].every((v, i) => v === shown[i]);
  }
}

// Remote players as this page shows them: a pale capsule in the scene and a
// name tag over the game view, keyed by sender.
import { CylinderGeometry, Group, Mesh, MeshLambertMaterial, SphereGeometry, Vector3 } from 'three';
import { shownName } from './messages.js';

export const AVATAR = Object.freeze({
  radius: 0.6,
  height: 1.8,
  color: 0xddddff,
  tagAbove: 1.6, // the remote player's eye height over the feet
  // Each avatar costs a mesh and a page element; a room never has this many
  // players, so more senders than this are ignored.
  maxCount: 64,
});

// An upright capsule h tall in all, centred on the group's origin.
export function makeCapsuleMesh(r = 0.35, h = 1.8, color = 0xdddddd) {
  const material = new MeshLambertMaterial({ color });
  const cap = new SphereGeometry(r, 12, 8);
  const parts = [
    [new CylinderGeometry(r, r, h - 2 * r, 12), 0],
    [cap, h / 2 - r],
    [cap, -(h / 2 - r)],
  ];
  const group = new Group();
  for (const [geometry, y] of parts) {
    const mesh = new Mesh(geometry, material);
    mesh.position.y = y;
    group.add(mesh);
  }
  return group;
}

function disposeCapsule(group) {
  const geometries = new Set(group.children.map((mesh) => mesh.geometry));
  for (const geometry of geometries) geometry.dispose();
  group.children[0]?.material.dispose();
}

// doc: the page. view: { scene, cam } of the running world, both null before
// one runs. win: for the window's inner size.
export function createAvatars({ doc, view, win }) {
  const ghosts = new Map();
  // Made at first use: the page sets rooms up even when three.js could not be fetched.
  let projected = null;

  function makeGhost(name) {
    const mesh = makeCapsuleMesh(AVATAR.radius, AVATAR.height, AVATAR.color);
    view.scene?.add(mesh);
    const tag = doc.createElement('div');
    tag.className = 'nameTag';
    tag.textContent = shownName(name);
    tag.hidden = true; // until placed over its capsule
    doc.body.appendChild(tag);
    return { mesh, tag };
  }

  function updateTag(g) {
    if (!g || !view.cam) return;
    projected ??= new Vector3();
    projected.copy(g.mesh.position);
    projected.y += AVATAR.tagAbove;
    projected.project(view.cam);
    g.tag.style.left = `${(projected.x * 0.5 + 0.5) * win.innerWidth}px`;
    g.tag.style.top = `${(-projected.y * 0.5 + 0.5) * win.innerHeight}px`;
    g.tag.hidden = !(projected.z < 1);
  }

  // A position message from key: the avatar is made on the first one.
  function place(key, { x, y, z, name }) {
    let g = ghosts.get(key);
    if (!g) {
      if (ghosts.size >= AVATAR.maxCount) return;
      g = makeGhost(name);
      ghosts.set(key, g);
    }
    g.mesh.position.set(x, y, z);
    updateTag(g);
  }

  function rename(key, name) {
    const g = ghosts.get(key);
    if (g) g.tag.textContent = name;
  }

  function remove(key) {
    const g = ghosts.get(key);
    if (!g) return;
    g.mesh.removeFromParent();
    disposeCapsule(g.mesh);
    g.tag.remove();
    ghosts.delete(key);
  }

  function removeAll() {
    for (const key of [...ghosts.keys()]) remove(key);
  }

  // Avatars made before the world ran join its scene; their tags are placed
  // on its first frame (placeTags), when the camera stands where it looks from.
  function joinScene() {
    for (const g of ghosts.values()) view.scene.add(g.mesh);
  }

  function placeTags() {
    for (const g of ghosts.values()) updateTag(g);
  }

  return { ghosts, makeGhost, updateTag, place, rename, remove, removeAll, joinScene, placeTags };
}

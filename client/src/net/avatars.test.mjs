import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PerspectiveCamera, Scene } from 'three';
import { createAvatars } from './avatars.js';
import { fakeDoc } from '../../test-support/fake-doc.mjs';

const win = { innerWidth: 800, innerHeight: 600 };

test('avatars made before a world runs join its scene and get their tags on its first frame', () => {
  const doc = fakeDoc();
  const view = { scene: null, cam: null };
  const avatars = createAvatars({ doc, view, win });
  avatars.place('host', { x: 0, y: 20, z: -10, name: '' });
  const tag = avatars.ghosts.get('host').tag;
  assert.equal(tag.textContent, 'Player');
  assert.equal(tag.hidden, true, 'no camera to place it with');

  // The world starts: the scene and camera exist, the first frame is drawn.
  view.scene = new Scene();
  view.cam = new PerspectiveCamera(70, 800 / 600, 0.1, 500);
  view.cam.position.set(0, 21.6, 0);
  view.cam.updateMatrixWorld();
  avatars.joinScene();
  assert.equal(avatars.ghosts.get('host').mesh.parent, view.scene);
  assert.equal(tag.hidden, true);
  avatars.placeTags();
  assert.equal(tag.hidden, false);
  assert.deepEqual([tag.style.left, tag.style.top], ['400px', '300px'], 'straight ahead, at eye height');
});

test('removing an avatar takes its capsule out of the scene, releases it and drops its tag', () => {
  const doc = fakeDoc();
  const scene = new Scene();
  const avatars = createAvatars({ doc, view: { scene, cam: null }, win });
  avatars.place('a', { x: 1, y: 2, z: 3, name: 'Ann' });
  avatars.place('b', { x: 1, y: 2, z: 3, name: 'Bob' });
  const { mesh } = avatars.ghosts.get('a');
  const released = [];
  const shared = new Set(mesh.children.flatMap((part) => [part.geometry, part.material]));
  for (const thing of shared) thing.addEventListener('dispose', () => released.push(thing.type));
  avatars.remove('a');
  assert.equal(mesh.parent, null);
  assert.deepEqual(released.sort(), ['CylinderGeometry', 'MeshLambertMaterial', 'SphereGeometry']);
  assert.deepEqual(doc.tags(), ['Bob']);
  assert.deepEqual([...avatars.ghosts.keys()], ['b']);
});

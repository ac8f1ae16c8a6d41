import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { BoxGeometry, Mesh, MeshBasicMaterial, MeshDepthMaterial, PerspectiveCamera, PlaneGeometry, Scene } from 'three';
import { fakeRenderer } from '../../test-support/fake-renderer.mjs';
import { compileEarly } from './early-compile.js';
import { addLights } from './lights.js';

// The view as the early compile finds it: the game's lights, a water plane in
// the scene, and a renderer that makes programs.
function viewOf({ shadows = true, sunCasts = true, failAt } = {}) {
  const scene = new Scene();
  addLights(scene).sun.castShadow = sunCasts;
  const water = new Mesh(new PlaneGeometry(), new MeshBasicMaterial({ transparent: true }));
  scene.add(water);
  return { renderer: fakeRenderer({ shadows, failAt }), scene, cam: new PerspectiveCamera(), water };
}

// After the early compile, programs are made as before: a later compile (a
// preset change, a new kind of mesh) reads its uniforms at once.
function assertRenderingAsBefore({ renderer, cam }, name) {
  const { programs } = renderer.info;
  assert.equal(Object.hasOwn(programs, 'push'), false, `${name}: push is the arrays' own again`);
  for (const program of programs) assert.equal(program.getUniforms, program.ownGetUniforms, `${name}: getUniforms of a program made early`);
  const later = new Scene().add(new Mesh(new BoxGeometry(), new MeshBasicMaterial()));
  renderer.compile(later, cam);
  assert.equal(programs.at(-1).uniformReads, 1, `${name}: a program made later reads its uniforms`);
}

describe('compileEarly', () => {
  test('programs made early skip the uniform read until ask(); afterwards programs are made as before', () => {
    const view = viewOf();
    const early = compileEarly(view);
    const made = [...view.renderer.info.programs];
    assert.ok(made.length >= 2);
    assert.deepEqual(made.map((p) => p.uniformReads), made.map(() => 0), 'no read waits for a link during the compile');
    assert.equal(view.renderer.flushes, 1);
    assertRenderingAsBefore(view, 'after a compile');
    early.ask();
    assert.deepEqual(made.map((p) => [p.uniformReads, p.attributeReads]), made.map(() => [1, 1]), 'ask() reads each once');
  });

  test('a compile that throws leaves push and getUniforms as they were', () => {
    const view = viewOf({ failAt: 1 });
    assert.throws(() => compileEarly(view), /link failed/);
    assert.equal(view.renderer.info.programs.length, 1);
    assertRenderingAsBefore(view, 'after a failed compile');
  });

  test('the shadow stage is compiled only when shadows are drawn and a light casts them', () => {
    // [shadow maps on, the sun casts shadows, stages compiled]
    const cases = [[true, true, 2], [false, true, 1], [true, false, 1]];
    for (const [shadows, sunCasts, stages] of cases) {
      const view = viewOf({ shadows, sunCasts });
      compileEarly(view);
      const { compiled } = view.renderer;
      assert.equal(compiled.length, stages, `maps ${shadows}, casts ${sunCasts}`);
      const depthStage = compiled.filter((stage) => stage.children.some((o) => o.material instanceof MeshDepthMaterial));
      assert.equal(depthStage.length, stages - 1, `maps ${shadows}, casts ${sunCasts}: the depth material`);
    }
  });

  test('release() disposes the stand-ins and nothing of the page\'s', () => {
    const view = viewOf();
    const early = compileEarly(view);
    const disposed = new Set();
    const watch = (thing) => thing.addEventListener('dispose', () => disposed.add(thing));
    const standIns = new Set();
    for (const stage of view.renderer.compiled) {
      for (const mesh of stage.children.filter((o) => o.isMesh)) standIns.add(mesh.material).add(mesh.geometry);
    }
    const page = [view.water.material, view.water.geometry];
    [...standIns, ...page].forEach(watch);
    early.release();
    assert.deepEqual([...standIns].filter((thing) => !disposed.has(thing)), [], 'every stand-in disposed');
    assert.deepEqual(page.filter((thing) => disposed.has(thing)), [], 'the water plane kept');
  });
});

// A stand-in for three.js's WebGLRenderer as far as the early compile uses
// it. compile() makes one program per mesh of the scene, registers it with
// info.programs.push() and reads its uniforms at once, as three.js does;
// with `failAt`, it throws once, when that many programs are made.
export function fakeRenderer({ shadows = true, failAt = Infinity } = {}) {
  let failing = failAt;
  const renderer = {
    shadowMap: { enabled: shadows },
    info: { programs: [] },
    compiled: [],
    flushes: 0,
    compile(scene) {
      renderer.compiled.push(scene);
      scene.traverse((object) => {
        if (!object.isMesh) return;
        if (renderer.info.programs.length >= failing) {
          failing = Infinity;
          throw new Error('link failed');
        }
        const program = fakeProgram(object.material);
        renderer.info.programs.push(program);
        program.getUniforms();
      });
    },
    getContext: () => ({ flush: () => { renderer.flushes++; } }),
  };
  return renderer;
}

// A program that counts the reads that would wait for its link. `ownGetUniforms`
// is its own reader, to compare with what it holds later.
function fakeProgram(material) {
  const program = { material, uniformReads: 0, attributeReads: 0 };
  program.ownGetUniforms = program.getUniforms = () => {
    program.uniformReads++;
    return { seq: [], map: {} };
  };
  program.getAttributes = () => {
    program.attributeReads++;
    return {};
  };
  return program;
}

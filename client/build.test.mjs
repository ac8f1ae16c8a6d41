import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import vm from 'node:vm';
import * as esbuild from 'esbuild';
import * as THREE from 'three';
import { bundleEntry, bundleOptions, CLIENT_DIR, expandIncludes, JOB_WORKER_ENTRY, renderPage } from './build.mjs';
import { createChunkStore } from './src/world/chunks.js';
import { meshJob, newJobCells } from './src/render/mesh-job.js';
import { cellsRead, createMesher, faceTables } from './src/render/mesher.js';

const bundleSource = async (contents) => {
  const result = await esbuild.build({ ...bundleOptions(), stdin: { contents, resolveDir: CLIENT_DIR } });
  return result.outputFiles[0].text;
};

const scriptOf = (html) => html.match(/<script>\n([\s\S]*)\n<\/script>/)[1];

// Values whose source text would end or derail an inline script if copied verbatim.
const HOSTILE_SOURCE = [
  'globalThis.out = [',
  '  "</script>",',
  "  '</SCRIPT >',",
  '  `</ScRiPt>${1}`,',
  '  "<!-- <script>",',
  '  /<\\/script>/u.source,',
  '  /[<!--]/u.test("!"),',
  '];',
].join('\n');
const HOSTILE_VALUES = ['</script>', '</SCRIPT >', '</ScRiPt>1', '<!-- <script>', '<\\/script>', true];

const runScript = (code) => {
  const context = vm.createContext({});
  vm.runInContext(code, context);
  return context.out;
};

describe('inline script escaping', () => {
  const cases = [
    ['raw code', async () => HOSTILE_SOURCE],
    ['bundled code', () => bundleSource(HOSTILE_SOURCE)],
  ];
  for (const [name, makeCode] of cases) {
    test(`${name} cannot close or derail the script element and keeps its meaning`, async () => {
      const page = renderPage('<body>\n<!-- @inline-script -->\n</body>\n', await makeCode());
      const script = scriptOf(page);
      assert.doesNotMatch(script, /<\/script/i);
      assert.doesNotMatch(script, /<!--/);
      assert.equal(page.match(/<\/script/gi).length, 1);
      assert.deepEqual([...runScript(script)], HOSTILE_VALUES);
    });
  }
});

describe('page rendering', () => {
  test('inserts code verbatim, even with replacement patterns like $& and $\'', () => {
    const code = 'const s = "$&$\'$`$1";';
    assert.equal(scriptOf(renderPage('a\n<!-- @inline-script -->\nb\n', code)), code);
  });

  test('normalises template line ends to LF', () => {
    const page = renderPage('<p>\r\n<!-- @inline-script -->\r\n</p>\r', 'x();');
    assert.equal(page, '<p>\n<script>\nx();\n</script>\n</p>\n');
  });

  test('puts each shared piece in place of its include, verbatim, without its last line end', async () => {
    const pieces = { 'a.css': 'p { content: "$&"; }\n', 'b.html': '<i>b</i>\r\n' };
    const read = [];
    const page = await expandIncludes('<!-- @include a.css -->\n<!-- @include b.html -->|<!-- @include a.css -->', async (name) => {
      read.push(name);
      return pieces[name];
    });
    assert.equal(page, 'p { content: "$&"; }\n<i>b</i>|p { content: "$&"; }');
    assert.deepEqual(read, ['a.css', 'b.html']);
  });

  test('rejects a template without exactly one placeholder', () => {
    for (const template of ['<body></body>', '<!-- @inline-script --><!-- @inline-script -->']) {
      assert.throws(() => renderPage(template, 'x();'), /exactly one/);
    }
  });
});

describe("bundling against the page's global THREE", () => {
  test('Reflector comes from npm three but three.js itself is not bundled', async () => {
    const code = await bundleSource(
      "import { Reflector } from 'three/examples/jsm/objects/Reflector.js';\nglobalThis.out = Reflector;",
    );
    assert.match(code, /this\.isReflector = true/);
    assert.doesNotMatch(code, /class WebGLRenderer|function WebGLRenderer|REVISION/);
    assert.ok(code.length < 30_000, `bundle is ${code.length} bytes`);

    // Run against the real three.js as the page global: Reflector must extend that copy.
    const context = vm.createContext({ THREE });
    vm.runInContext(code, context);
    assert.ok(context.out.prototype instanceof THREE.Mesh);
  });

  test('the world modules bundle for the page and run on the global THREE', async () => {
    const code = await bundleSource(
      [
        "import { createWorld } from './src/world/world.js';",
        'const scene = new THREE.Scene();',
        'const world = createWorld({ scene, renderDistance: 0 });',
        'globalThis.out = { feet: world.spawn(), children: world.chunkMeshes.group.children.length, mesh: world.chunkMeshes.group.children[0] };',
      ].join('\n'),
    );
    assert.doesNotMatch(code, /REVISION/);
    const context = vm.createContext({ THREE });
    vm.runInContext(code, context);
    assert.equal(context.out.feet.x, 8);
    assert.ok(context.out.children >= 1);
    assert.ok(context.out.mesh instanceof THREE.Mesh);
    assert.ok(context.out.mesh.material instanceof THREE.MeshLambertMaterial);
  });

  test('every name the shim re-exports exists on THREE', async () => {
    globalThis.THREE = THREE;
    try {
      const shim = await import('./src/shared/three-global.js');
      for (const [name, value] of Object.entries(shim)) assert.equal(value, THREE[name], name);
      assert.ok(Object.values(shim).every((value) => value !== undefined));
    } finally {
      delete globalThis.THREE;
    }
  });

  test('the job worker bundles on its own, without three.js, and answers a mesh job as the page would make it', async () => {
    const code = await bundleEntry(JOB_WORKER_ENTRY);
    assert.doesNotMatch(code, /THREE|REVISION/);
    const posted = [];
    const self = { postMessage: (message, transfer) => posted.push({ message, transfer }) };
    vm.runInContext(code, vm.createContext({ self, performance }));
    const store = createChunkStore();
    store.setBlock(15, 3, 4, 3, true);
    store.setBlock(16, 3, 4, 5, true);
    const tables = faceTables(store.registry);
    const mesher = createMesher(store.dims, tables);
    const cells = newJobCells(mesher);
    const input = { cells, keys: cellsRead(mesher, store.cells, store.chunkAt(0, 0, 0), 0, 0, 0, cells), cx: 0, cy: 0, cz: 0 };
    self.onmessage({ data: { setup: 'mesh', dims: store.dims, tables } });
    self.onmessage({ data: { jobs: [{ id: 9, kind: 'mesh', input }] } });
    const [{ message: { answers: [message] }, transfer }] = posted;
    const expected = meshJob(createMesher(store.dims, tables), input);
    assert.equal(message.id, 9);
    assert.ok(transfer.length === 2 && transfer[0] === message.result.buffer && transfer[1] === message.result.cells.buffer, 'the vertices, and the cells back for the next job');
    assert.deepEqual(new Uint8Array(message.result.buffer), new Uint8Array(expected.buffer));
    assert.equal(message.result.floats, 6 * 18);
  });
});

// Builds the client pages: each page's entry module is bundled by esbuild and
// inlined as one <script> into its HTML template. The job workers' script is
// bundled first and goes into each page's bundle as the text constant
// JOB_WORKER_SOURCE, so a page stays one file.
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

export const CLIENT_DIR = fileURLToPath(new URL('.', import.meta.url));
// Bundle comments name sources relative to the repository root, so the output
// does not depend on where the build is started from.
const REPO_DIR = fileURLToPath(new URL('..', import.meta.url));
const THREE_SHIM = fileURLToPath(new URL('./src/shared/three-global.js', import.meta.url));
const SCRIPT_PLACEHOLDER = '<!-- @inline-script -->';
// A piece that both pages share, by its file name in pages/.
const INCLUDE = /<!-- @include ([\w.-]+) -->/g;

export const JOB_WORKER_ENTRY = 'src/jobs/job-worker.js';

export const PAGES = [
  { name: 'main', template: 'pages/main.html', entry: 'src/main.js' },
  { name: 'lite', template: 'pages/lite.html', entry: 'src/lite.js' },
];

// Only the bare import 'three' goes to the shim; 'three/examples/...' still
// resolves into node_modules, so those modules are bundled against the global THREE.
const threeGlobalPlugin = {
  name: 'three-global',
  setup(build) {
    build.onResolve({ filter: /^three$/ }, () => ({ path: THREE_SHIM }));
  },
};

// define: esbuild's replacements of global names (the worker's text).
export function bundleOptions(define = {}) {
  return {
    define,
    absWorkingDir: REPO_DIR,
    bundle: true,
    format: 'iife',
    target: 'es2020',
    platform: 'browser',
    write: false,
    logLevel: 'silent',
    legalComments: 'inline',
    plugins: [threeGlobalPlugin],
  };
}

export async function bundleEntry(entry, define) {
  const result = await esbuild.build({
    ...bundleOptions(define),
    entryPoints: [fileURLToPath(new URL(entry, import.meta.url))],
  });
  return result.outputFiles[0].text;
}

// Keeps inlined code from ending the script element early: "</script" would
// close it, and "<!--" can put the HTML parser into a state where our own
// closing tag no longer counts. Both rewrites mean the same in JS strings,
// regular expressions and template literals.
export function escapeInlineScript(code) {
  return code.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '\\x3C!--');
}

export function renderPage(template, code) {
  const pieces = template.split(SCRIPT_PLACEHOLDER);
  if (pieces.length !== 2) throw new Error(`template needs exactly one ${SCRIPT_PLACEHOLDER}`);
  const script = `<script>\n${escapeInlineScript(code).trimEnd()}\n</script>`;
  // Line ends are LF here whatever the checkout did; the caller picks the final ones.
  return (pieces[0] + script + pieces[1]).replace(/\r\n?/g, '\n');
}

// The template with each include replaced by its piece, as read by
// readPiece(name); pieces are taken as they are, without includes of their own.
export async function expandIncludes(template, readPiece) {
  const names = [...new Set([...template.matchAll(INCLUDE)].map((m) => m[1]))];
  const pieces = new Map(await Promise.all(names.map(async (name) => [name, (await readPiece(name)).replace(/\r?\n$/, '')])));
  return template.replace(INCLUDE, (_, name) => pieces.get(name));
}

const readPageFile = (path) => readFile(new URL(path, import.meta.url), 'utf8');

// { main, lite }: the finished HTML of each page, with LF line ends.
export async function buildPages() {
  const define = { JOB_WORKER_SOURCE: JSON.stringify(await bundleEntry(JOB_WORKER_ENTRY)) };
  const pages = await Promise.all(
    PAGES.map(async ({ name, template, entry }) => {
      const [html, code] = await Promise.all([
        readPageFile(template).then((text) => expandIncludes(text, (piece) => readPageFile(`pages/${piece}`))),
        bundleEntry(entry, define),
      ]);
      return [name, renderPage(html, code)];
    }),
  );
  return Object.fromEntries(pages);
}

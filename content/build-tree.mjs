// Writes the web content tree that the launcher serves:
//   node content/build-tree.mjs OUT_DIR   ->   OUT_DIR/web/...
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPages } from '../client/build.mjs';
import { renderSounds } from './sounds.mjs';
import { renderTextures } from './textures.mjs';

const toCrlf = (text) => text.replace(/\n/g, '\r\n');

// [{ path, bytes }] with paths relative to web/, '/'-separated.
export async function generateTreeFiles() {
  const pages = await buildPages();
  return [
    { path: 'index.html', bytes: Buffer.from(pages.main, 'utf8') },
    // The lite page keeps Windows line ends.
    { path: 'sounds/index.html', bytes: Buffer.from(toCrlf(pages.lite), 'utf8') },
    ...renderSounds().map(({ file, bytes }) => ({ path: `sounds/${file}`, bytes })),
    ...renderTextures().map(({ file, bytes }) => ({ path: `textures/${file}`, bytes })),
  ];
}

// Replaces outDir/web with a fresh tree, so no stale file survives; returns its path.
export async function buildTree(outDir) {
  const webDir = join(resolve(outDir), 'web');
  const files = await generateTreeFiles();
  await rm(webDir, { recursive: true, force: true });
  for (const { path, bytes } of files) {
    const target = join(webDir, ...path.split('/'));
    await mkdir(dirname(target), { recursive: true });
    await writeFile(target, bytes);
  }
  return webDir;
}

async function main(args) {
  if (args.length !== 1) {
    console.error('usage: node content/build-tree.mjs OUT_DIR');
    process.exitCode = 2;
    return;
  }
  const webDir = await buildTree(args[0]);
  console.log(`content tree written to ${webDir}`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  await main(process.argv.slice(2));
}

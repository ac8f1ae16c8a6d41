import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import vm from 'node:vm';
import { buildTree } from './build-tree.mjs';

const CLI = fileURLToPath(new URL('./build-tree.mjs', import.meta.url));
const run = promisify(execFile);

// Directories end with '/'.
const EXPECTED_ENTRIES = [
  'web/',
  'web/index.html',
  'web/sounds/',
  'web/sounds/Music1.wav',
  'web/sounds/index.html',
  'web/sounds/music/',
  'web/sounds/music/5126176632340480.wav',
  'web/sounds/music/menu.wav',
  'web/sounds/sfx/',
  'web/sounds/sfx/6421056474185728.wav',
  'web/sounds/sfx/break.wav',
  'web/sounds/sfx/build.wav',
  'web/sounds/sfx/jump.wav',
  'web/sounds/sfx/step1.wav',
  'web/sounds/sfx/step2.wav',
  'web/textures/',
  'web/textures/brick.png',
  'web/textures/clay.png',
  'web/textures/coal_ore.png',
  'web/textures/cobble.png',
  'web/textures/crosshair.png',
  'web/textures/diamond_ore.png',
  'web/textures/dirt.png',
  'web/textures/emerald_ore.png',
  'web/textures/glass.png',
  'web/textures/gold_ore.png',
  'web/textures/grass_side.png',
  'web/textures/grass_top.png',
  'web/textures/gravel.png',
  'web/textures/iron_ore.png',
  'web/textures/lapis_ore.png',
  'web/textures/lava.png',
  'web/textures/leaves.png',
  'web/textures/mob_skeleton.png',
  'web/textures/mob_slime.png',
  'web/textures/mob_zombie.png',
  'web/textures/planks_birch.png',
  'web/textures/planks_oak.png',
  'web/textures/planks_spruce.png',
  'web/textures/quartz.png',
  'web/textures/redstone_ore.png',
  'web/textures/sand.png',
  'web/textures/sandstone.png',
  'web/textures/stone.png',
  'web/textures/torch.png',
  'web/textures/water.png',
  'web/textures/wood.png',
  'web/textures/wool_blue.png',
  'web/textures/wool_green.png',
  'web/textures/wool_red.png',
  'web/textures/wool_white.png',
];

const PAGES = {
  'web/index.html': {
    title: 'Blokkit ZIDA \u2014 1.1.9 (FULL FIX)',
    firstScreen: /<div id="menuTitle" class="screen">/,
    lineEnd: '\n',
  },
  'web/sounds/index.html': {
    title: 'Blokkit ZIDA \u2014 1.1.9 (FULL FIX \u2014 no holes & no lag)',
    firstScreen: /<div id="menuTitle" class="screen">/,
    lineEnd: '\r\n',
  },
};

const CDN_SCRIPTS = [
  '<script src="https://unpkg.com/three@0.149.0/build/three.min.js"></script>',
  '<script src="https://unpkg.com/peerjs@1.5.2/dist/peerjs.min.js"></script>',
];

async function listEntries(root, prefix = '') {
  const entries = [];
  for (const dirent of await readdir(join(root, prefix), { withFileTypes: true })) {
    const path = prefix ? `${prefix}/${dirent.name}` : dirent.name;
    if (dirent.isDirectory()) entries.push(`${path}/`, ...(await listEntries(root, path)));
    else entries.push(path);
  }
  return entries;
}

const decodeEntities = (text) => text.replace(/&amp;/g, '&');

let scratch;
let outDir;
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), 'build-tree-test-'));
  outDir = join(scratch, 'first');
  // Leftovers of an older build must vanish; files beside web/ must stay.
  await mkdir(join(outDir, 'web', 'textures'), { recursive: true });
  await writeFile(join(outDir, 'web', 'stale.txt'), 'old');
  await writeFile(join(outDir, 'web', 'textures', 'Brick.png'), 'old');
  await writeFile(join(outDir, 'keep.txt'), 'mine');
  await buildTree(outDir);
});
after(() => rm(scratch, { recursive: true, force: true }));

describe('content tree', () => {
  test('holds exactly the expected entries and nothing stale', async () => {
    const entries = (await listEntries(outDir)).filter((entry) => entry !== 'keep.txt');
    assert.deepEqual(entries.sort(), [...EXPECTED_ENTRIES].sort());
    assert.equal(await readFile(join(outDir, 'keep.txt'), 'utf8'), 'mine');
  });

  test('is byte-for-byte reproducible, whatever the working directory', async () => {
    const secondDir = join(scratch, 'second');
    await run(process.execPath, [CLI, secondDir], { cwd: tmpdir() });
    for (const entry of EXPECTED_ENTRIES.filter((e) => !e.endsWith('/'))) {
      const [a, b] = await Promise.all([readFile(join(outDir, entry)), readFile(join(secondDir, entry))]);
      assert.ok(a.equals(b), entry);
    }
  });

  test('the command refuses to run without exactly one output directory', async () => {
    await assert.rejects(run(process.execPath, [CLI], { cwd: scratch }), (error) => {
      assert.equal(error.code, 2);
      assert.match(error.stderr, /usage: node content\/build-tree\.mjs OUT_DIR/);
      return true;
    });
  });
});

describe('client pages', () => {
  for (const [entry, { title, firstScreen, lineEnd }] of Object.entries(PAGES)) {
    describe(entry, () => {
      let html;
      before(async () => {
        html = await readFile(join(outDir, entry), 'utf8');
      });

      test(`uses ${JSON.stringify(lineEnd)} line ends throughout`, () => {
        const lineEnds = html.match(/\r?\n|\r/g);
        assert.ok(lineEnds.length > 10);
        assert.ok(lineEnds.every((end) => end === lineEnd));
        assert.ok(html.endsWith(lineEnd));
      });

      test('declares UTF-8 and carries the exact title and its first screen', () => {
        assert.match(html, /<meta charset="utf-8">/);
        const titles = [...html.matchAll(/<title>([^<]*)<\/title>/g)].map((m) => decodeEntities(m[1]));
        assert.deepEqual(titles, [title]);
        const body = html.slice(html.indexOf('<body>'), html.indexOf('<script'));
        assert.match(body, firstScreen);
      });

      test('loads three.js and PeerJS, then exactly one inline script', () => {
        const tags = [...html.matchAll(/<script[^>]*>/g)].map((m) => m[0]);
        assert.deepEqual(tags, [...CDN_SCRIPTS.map((tag) => tag.replace('</script>', '')), '<script>']);
        for (const tag of CDN_SCRIPTS) assert.ok(html.includes(tag), tag);
      });

      // Running it takes the page's DOM: the browser tests do that.
      test('carries a bundled script that compiles', () => {
        const script = html.match(/<script>\r?\n([\s\S]*?)<\/script>/)[1];
        assert.doesNotThrow(() => new vm.Script(script));
      });

      test('refers to no texture or sound file', () => {
        assert.doesNotMatch(html, /\.(png|wav)\b|textures\/|sounds\//i);
      });
    });
  }
});

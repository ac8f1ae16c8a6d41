// The sky, the water plane and the music of a running world, in a real browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PNG } from 'pngjs';
import { clearSkyOverSpawn, enterWorld, newPlayer, sharedSession } from './harness.mjs';

const session = sharedSession();
const TRACKS = [
  '/download/audio/2022/11/17/audio_821cd23b2b.mp3',
  '/download/audio/2022/08/04/audio_2d0016e332.mp3',
  '/download/audio/2021/11/23/audio_83383842f4.mp3',
];

// A tenth of a second of quiet stereo 16-bit sound: it ends almost at once.
function shortWav(frames = 4800, rate = 48000) {
  const data = frames * 4;
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + data, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(2, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 4, 28);
  b.writeUInt16LE(4, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(data, 40);
  return b;
}

test('the world plays the second track first and the next at each end, under a sky of a third of the day', async (t) => {
  const wav = { contentType: 'audio/wav', body: shortWav() };
  const { page, context } = await newPlayer(session.browser, { answers: Object.fromEntries(TRACKS.map((p) => [p, wav])) });
  t.after(() => context.close());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const record = { name: 'Tunes', mode: 'creative', seed: 0, mp: 'sp', playerName: 'P' };
  await enterWorld(page, session.launcher.url, record, {
    beforePlay: async () => {
      assert.equal(await page.$eval('#bg_music', (a) => a.controls || a.src !== ''), false, 'no music on the menus');
      await page.evaluate(() => {
        window.heard = [];
        const audio = document.querySelector('#bg_music');
        new MutationObserver(() => window.heard.push(new URL(audio.src).pathname)).observe(audio, { attributeFilter: ['src'] });
      });
    },
  });
  await page.waitForFunction(() => window.heard.length >= 4, null, { timeout: 120_000 });
  assert.deepEqual((await page.evaluate(() => window.heard)).slice(0, 4), [1, 2, 0, 1].map((i) => TRACKS[i]));

  // A third of the way from the morning colour to the day colour, not the start colour.
  await clearSkyOverSpawn(page, 26); // seed 0's spawn column tops out at 26
  const image = PNG.sync.read(await page.screenshot());
  const top = [...image.data.subarray(640 * 4, 640 * 4 + 3)];
  const want = [255, 216, 184].map((c, i) => c + ([135, 198, 255][i] - c) / 3);
  assert.ok(top.every((v, i) => Math.abs(v - want[i]) < 6), `sky ${top}, want about ${want.map(Math.round)}`);
  assert.deepEqual(errors, []);
});

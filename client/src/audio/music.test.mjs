import assert from 'node:assert/strict';
import { test } from 'node:test';
import { musicTracks, setupMusic } from './music.js';

test('tracks play second, third, first, second, each on the end of the last; a refused play stays silent', async () => {
  const listeners = {};
  const audio = {
    src: '',
    addEventListener: (type, fn) => (listeners[type] = fn),
    play: () => Promise.reject(new Error('NotAllowedError')),
  };
  const music = setupMusic(audio);
  const heard = [];
  music.playNextTrack();
  heard.push(audio.src);
  for (let i = 0; i < 3; i++) {
    listeners.ended();
    heard.push(audio.src);
  }
  assert.deepEqual(heard, [1, 2, 0, 1].map((i) => musicTracks[i]));
  assert.match(musicTracks[0], /^https:\/\/[^/]+\/download\/audio\/2022\/11\/17\/audio_821cd23b2b\.mp3$/);
  await new Promise((r) => setImmediate(r)); // no unhandled rejection
});

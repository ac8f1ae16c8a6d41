import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildTree } from './build-tree.mjs';

const RATE = 48000;
const LOUD_RMS = 0.05;
const QUIET_PEAK = 0.02;
const AUDIBLE_RMS = 0.01;

// Windows in seconds. zero: exact zero samples; loud: RMS above LOUD_RMS;
// soft: audible but peak under 0.5; quiet: peak under QUIET_PEAK;
// sounding: every 50 ms slice has RMS above AUDIBLE_RMS.
const SOUNDS = [
  { file: 'Music1.wav', frames: 1_332_892, channels: 'differ', windows: [['sounding', 0.05, 26]] },
  { file: 'music/menu.wav', frames: 1_332_892, channels: 'differ', windows: [['sounding', 0.05, 26]] },
  { file: 'music/5126176632340480.wav', frames: 48_000, channels: 'differ', windows: [['sounding', 0, 1]] },
  { file: 'sfx/6421056474185728.wav', frames: 48_000, channels: 'differ', windows: [['sounding', 0, 1]] },
  {
    file: 'sfx/break.wav',
    frames: 48_000,
    channels: 'equal',
    windows: [['zero', 0, 0.14], ['loud', 0.15, 0.25], ['quiet', 0.42, 1]],
  },
  { file: 'sfx/build.wav', frames: 48_000, channels: 'equal', windows: [['loud', 0, 0.05], ['quiet', 0.12, 1]] },
  {
    file: 'sfx/jump.wav',
    frames: 48_000,
    channels: 'equal',
    windows: [['zero', 0, 0.14], ['soft', 0.15, 0.4], ['zero', 0.41, 1]],
  },
  { file: 'sfx/step1.wav', frames: 96_000, channels: 'equal', windows: [['loud', 0, 0.05], ['zero', 0.5, 2]] },
  { file: 'sfx/step2.wav', frames: 96_000, channels: 'equal', windows: [['loud', 0, 0.05], ['zero', 0.5, 2]] },
];

let treeDir;
before(async () => {
  treeDir = await mkdtemp(join(tmpdir(), 'sounds-test-'));
  await buildTree(treeDir);
});
after(() => rm(treeDir, { recursive: true, force: true }));

const readSound = (file) => readFile(join(treeDir, 'web', 'sounds', ...file.split('/')));

function parseHeader(bytes) {
  const text = (offset) => bytes.toString('latin1', offset, offset + 4);
  return {
    riff: text(0),
    riffSize: bytes.readUInt32LE(4),
    wave: text(8),
    fmt: text(12),
    fmtSize: bytes.readUInt32LE(16),
    format: bytes.readUInt16LE(20),
    channels: bytes.readUInt16LE(22),
    sampleRate: bytes.readUInt32LE(24),
    byteRate: bytes.readUInt32LE(28),
    blockAlign: bytes.readUInt16LE(32),
    bitsPerSample: bytes.readUInt16LE(34),
    data: text(36),
    dataSize: bytes.readUInt32LE(40),
  };
}

function splitChannels(bytes) {
  const frames = (bytes.length - 44) / 4;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  for (let i = 0; i < frames; i++) {
    left[i] = bytes.readInt16LE(44 + 4 * i) / 32768;
    right[i] = bytes.readInt16LE(46 + 4 * i) / 32768;
  }
  return { left, right };
}

function measure(samples, from, to) {
  const slice = samples.subarray(Math.round(from * RATE), Math.round(to * RATE));
  let sumSquares = 0;
  let peak = 0;
  for (const s of slice) {
    sumSquares += s * s;
    peak = Math.max(peak, Math.abs(s));
  }
  return { rms: Math.sqrt(sumSquares / slice.length), peak };
}

const WINDOW_CHECKS = {
  zero: (samples, from, to) => assert.equal(measure(samples, from, to).peak, 0),
  loud: (samples, from, to) => assert.ok(measure(samples, from, to).rms > LOUD_RMS),
  soft: (samples, from, to) => {
    const { rms, peak } = measure(samples, from, to);
    assert.ok(rms > AUDIBLE_RMS && peak < 0.5, `rms ${rms}, peak ${peak}`);
  },
  quiet: (samples, from, to) => assert.ok(measure(samples, from, to).peak < QUIET_PEAK),
  sounding: (samples, from, to) => {
    for (let start = from; start + 0.05 <= to + 1e-9; start += 0.05) {
      const { rms } = measure(samples, start, start + 0.05);
      assert.ok(rms > AUDIBLE_RMS, `rms ${rms} at ${start.toFixed(2)} s`);
    }
  },
};

describe('sound files', () => {
  for (const { file, frames, channels, windows } of SOUNDS) {
    test(`${file}: 48 kHz 16-bit stereo PCM, ${frames} frames, channels ${channels}`, async () => {
      const bytes = await readSound(file);
      assert.deepEqual(parseHeader(bytes), {
        riff: 'RIFF',
        riffSize: 36 + frames * 4,
        wave: 'WAVE',
        fmt: 'fmt ',
        fmtSize: 16,
        format: 1,
        channels: 2,
        sampleRate: 48000,
        byteRate: 192000,
        blockAlign: 4,
        bitsPerSample: 16,
        data: 'data',
        dataSize: frames * 4,
      });
      assert.equal(bytes.length, 44 + frames * 4);

      const { left, right } = splitChannels(bytes);
      let differing = 0;
      for (let i = 0; i < frames; i++) differing += left[i] !== right[i];
      if (channels === 'equal') assert.equal(differing, 0);
      else assert.ok(differing > frames / 2, `only ${differing} frames differ`);

      for (const [kind, from, to] of windows) {
        for (const [side, samples] of [['left', left], ['right', right]]) {
          try {
            WINDOW_CHECKS[kind](samples, from, to);
          } catch (error) {
            error.message = `${side} ${kind} ${from}-${to} s: ${error.message}`;
            throw error;
          }
        }
      }
    });
  }

  test('duplicates carry the same bytes', async () => {
    for (const [a, b] of [['Music1.wav', 'music/menu.wav'], ['sfx/step1.wav', 'sfx/step2.wav']]) {
      assert.ok((await readSound(a)).equals(await readSound(b)), `${a} vs ${b}`);
    }
  });
});

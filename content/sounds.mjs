// Music and sound effects, synthesised so the tree needs no recorded audio.
// Each synthesiser returns { left, right } Float32Arrays in [-1, 1]; mono
// effects return the same array for both channels.
import { createRandom, seedFromName } from './random.mjs';
import { encodeWav, SAMPLE_RATE } from './wav.mjs';

const TAU = 2 * Math.PI;

const frameAt = (seconds) => Math.round(seconds * SAMPLE_RATE);
const midiToHz = (note) => 440 * 2 ** ((note - 69) / 12);
const mono = (samples) => ({ left: samples, right: samples });

function scaleToPeak(channels, peak) {
  let max = 0;
  for (const samples of channels) {
    for (let i = 0; i < samples.length; i++) max = Math.max(max, Math.abs(samples[i]));
  }
  const gain = max > 0 ? peak / max : 0;
  for (const samples of channels) {
    for (let i = 0; i < samples.length; i++) samples[i] *= gain;
  }
}

// Short linear ramps at both ends keep loops and cuts free of clicks.
function fadeEnds(samples, fadeIn, fadeOut) {
  const inFrames = frameAt(fadeIn);
  const outFrames = frameAt(fadeOut);
  for (let i = 0; i < inFrames; i++) samples[i] *= i / inFrames;
  for (let i = 0; i < outFrames; i++) samples[samples.length - 1 - i] *= i / outFrames;
}

// Adds one note: harmonics[k] is the level of partial k + 1; the envelope is a
// linear attack, an exponential decay and a linear release into the note's end.
function addNote(out, { start, duration, note, level, harmonics, attack, decay, release }) {
  const first = frameAt(start);
  const last = Math.min(out.length, first + frameAt(duration));
  const step = (TAU * midiToHz(note)) / SAMPLE_RATE;
  for (let i = first; i < last; i++) {
    const t = (i - first) / SAMPLE_RATE;
    const envelope =
      Math.min(1, t / attack) * Math.exp(-t / decay) * Math.min(1, (duration - t) / release);
    if (envelope <= 0) continue;
    const phase = step * (i - first);
    let sample = 0;
    for (let k = 0; k < harmonics.length; k++) sample += harmonics[k] * Math.sin(phase * (k + 1));
    out[i] += level * envelope * sample;
  }
}

// --- Menu music: a slow melody over I-vi-IV-V in C, ending on the tonic. ---

const BEAT = 0.6;
const BAR = 4 * BEAT;
const CHORDS = {
  C: { bass: 36, pad: [60, 64, 67] },
  Am: { bass: 33, pad: [57, 60, 64] },
  F: { bass: 41, pad: [53, 57, 60] },
  G: { bass: 43, pad: [55, 59, 62] },
};
const BARS = ['C', 'Am', 'F', 'G', 'C', 'Am', 'F', 'G', 'C', 'Am', 'F', 'C'];
// Per bar: [beat, beats, midi note].
const MELODY = [
  [[0, 1, 76], [1, 1, 79], [2, 1.5, 84], [3.5, 0.5, 81]],
  [[0, 1.5, 81], [1.5, 0.5, 79], [2, 2, 76]],
  [[0, 1, 77], [1, 1, 76], [2, 1, 74], [3, 1, 72]],
  [[0, 2, 74], [2, 1, 79], [3, 1, 71]],
  [[0, 1, 72], [1, 1, 76], [2, 1, 79], [3, 1, 76]],
  [[0, 1, 81], [1, 1, 79], [2, 1, 76], [3, 1, 72]],
  [[0, 1.5, 77], [1.5, 0.5, 81], [2, 2, 84]],
  [[0, 1, 83], [1, 1, 79], [2, 2, 74]],
  [[0, 1, 76], [1, 1, 79], [2, 1.5, 84], [3.5, 0.5, 81]],
  [[0, 1.5, 81], [1.5, 0.5, 79], [2, 2, 76]],
  [[0, 1, 77], [1, 1, 81], [2, 1, 79], [3, 1, 74]],
  [[0, 4, 72]],
];

const PAD_VOICE = { harmonics: [1, 0.25], attack: 0.3, decay: 12, release: 0.4 };
const BASS_VOICE = { harmonics: [1, 0.35, 0.1], attack: 0.01, decay: 0.8, release: 0.05 };
const LEAD_VOICE = { harmonics: [1, 0.3, 0.12], attack: 0.01, decay: 0.45, release: 0.04 };
const ECHO_DELAY = BEAT / 2;
const ECHO_LEVEL = 0.35;

function menuMusic(frames) {
  const pad = new Float32Array(frames);
  const bass = new Float32Array(frames);
  const lead = new Float32Array(frames);
  BARS.forEach((name, bar) => {
    const start = bar * BAR;
    const isLast = bar === BARS.length - 1;
    const chord = CHORDS[name];
    const padLength = isLast ? frames / SAMPLE_RATE - start : BAR + 0.2;
    for (const note of chord.pad) {
      addNote(pad, { ...PAD_VOICE, start, duration: padLength, note, level: 0.12 });
    }
    for (const beat of isLast ? [0] : [0, 2]) {
      const duration = isLast ? padLength : 2 * BEAT;
      addNote(bass, { ...BASS_VOICE, start: start + beat * BEAT, duration, note: chord.bass, level: 0.3 });
    }
    for (const [beat, beats, note] of MELODY[bar]) {
      const duration = isLast ? padLength - beat * BEAT : beats * BEAT;
      addNote(lead, { ...LEAD_VOICE, start: start + beat * BEAT, duration, note, level: 0.3 });
    }
  });
  return mixMusic(pad, bass, lead);
}

// The lead sits right of centre with its echo on the left, so the channels differ.
function mixMusic(pad, bass, lead) {
  const frames = pad.length;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  const delay = frameAt(ECHO_DELAY);
  for (let i = 0; i < frames; i++) {
    const echo = i >= delay ? ECHO_LEVEL * lead[i - delay] : 0;
    left[i] = pad[i] + bass[i] + 0.45 * lead[i] + echo;
    right[i] = pad[i] + bass[i] + 0.75 * lead[i];
  }
  scaleToPeak([left, right], 0.8);
  fadeEnds(left, 0.02, 1.5);
  fadeEnds(right, 0.02, 1.5);
  return { left, right };
}

// --- Ambient loops: sound over their whole length, wide stereo. ---

// A soft A-minor drone, each side slightly detuned so the two beat against each other.
function ambientDrone(frames) {
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  const duration = frames / SAMPLE_RATE;
  const voice = { harmonics: [1, 0.2], attack: 0.05, decay: 1e6, release: 0.05, start: 0, duration };
  for (const note of [57, 64, 69]) {
    addNote(left, { ...voice, note, level: 0.2 });
    addNote(right, { ...voice, note: note + 0.08, level: 0.2 });
  }
  return { left, right };
}

// Low-passed noise with a slow swell, independent per side: a rushing, airy bed.
function ambientRush(frames) {
  const channel = (seed) => {
    const next = createRandom(seed);
    const samples = new Float32Array(frames);
    let low = 0;
    for (let i = 0; i < frames; i++) {
      low += 0.08 * (next() * 2 - 1 - low);
      const swell = 0.75 + 0.25 * Math.sin((TAU * 1.5 * i) / SAMPLE_RATE);
      samples[i] = low * swell;
    }
    scaleToPeak([samples], 0.5);
    fadeEnds(samples, 0.02, 0.02);
    return samples;
  };
  return { left: channel(seedFromName('rush-left')), right: channel(seedFromName('rush-right')) };
}

// --- Effects: mono, exact silence where nothing sounds. ---

// Decaying noise from `start`; frames outside [start, end) stay exact zeros.
function noiseBurst(samples, { seed, start, end, decay, smoothing, level }) {
  const next = createRandom(seed);
  const first = frameAt(start);
  const last = Math.min(samples.length, frameAt(end));
  let low = 0;
  for (let i = first; i < last; i++) {
    const t = (i - first) / SAMPLE_RATE;
    low += smoothing * (next() * 2 - 1 - low);
    samples[i] += level * Math.exp(-t / decay) * low;
  }
}

function breakSound(frames) {
  const samples = new Float32Array(frames);
  const start = 0.15;
  noiseBurst(samples, { seed: seedFromName('break'), start, end: 1, decay: 0.045, smoothing: 0.5, level: 1 });
  scaleToPeak([samples], 0.8);
  // Crumbs settling: a faint tail that outlasts the burst.
  noiseBurst(samples, { seed: seedFromName('break-tail'), start, end: 1, decay: 0.35, smoothing: 0.3, level: 0.004 });
  return mono(samples);
}

function buildSound(frames) {
  const samples = new Float32Array(frames);
  noiseBurst(samples, { seed: seedFromName('build'), start: 0, end: 1, decay: 0.018, smoothing: 0.25, level: 1 });
  const thud = { harmonics: [1], attack: 0.002, decay: 0.02, release: 0.01, start: 0, duration: 0.12 };
  addNote(samples, { ...thud, note: 31, level: 1.5 });
  scaleToPeak([samples], 0.8);
  return mono(samples);
}

// A soft rising sweep, Hann-shaped, between 0.15 s and 0.4 s.
function jumpSound(frames) {
  const samples = new Float32Array(frames);
  const first = frameAt(0.15);
  const length = frameAt(0.25);
  let phase = 0;
  for (let n = 0; n < length; n++) {
    const progress = n / length;
    phase += (TAU * (300 + 300 * progress)) / SAMPLE_RATE;
    const envelope = 0.5 - 0.5 * Math.cos(TAU * progress);
    samples[first + n] = 0.3 * envelope * Math.sin(phase);
  }
  return mono(samples);
}

// A dull thump that is fully gone by 0.45 s, leaving exact silence.
function stepSound(frames) {
  const samples = new Float32Array(frames);
  const end = 0.45;
  noiseBurst(samples, { seed: seedFromName('step'), start: 0, end, decay: 0.05, smoothing: 0.15, level: 1 });
  const last = frameAt(end);
  for (let i = 0; i < last; i++) samples[i] *= 1 - i / last;
  scaleToPeak([samples], 0.7);
  return mono(samples);
}

// files are relative to the sounds/ folder; every file of a record gets the same bytes.
export const SOUNDS = [
  { files: ['Music1.wav', 'music/menu.wav'], frames: 1_332_892, synthesize: menuMusic },
  { files: ['music/5126176632340480.wav'], frames: 48_000, synthesize: ambientDrone },
  { files: ['sfx/6421056474185728.wav'], frames: 48_000, synthesize: ambientRush },
  { files: ['sfx/break.wav'], frames: 48_000, synthesize: breakSound },
  { files: ['sfx/build.wav'], frames: 48_000, synthesize: buildSound },
  { files: ['sfx/jump.wav'], frames: 48_000, synthesize: jumpSound },
  { files: ['sfx/step1.wav', 'sfx/step2.wav'], frames: 96_000, synthesize: stepSound },
];

// [{ file, bytes }]: each sound is synthesised and encoded once, duplicates share the buffer.
export function renderSounds() {
  return SOUNDS.flatMap(({ files, frames, synthesize }) => {
    const bytes = encodeWav(synthesize(frames));
    return files.map((file) => ({ file, bytes }));
  });
}

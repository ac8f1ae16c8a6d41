import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createFrameLoop, LOOP } from './frame-loop.js';

// A loop driven by hand: frames at chosen times, every step recorded.
function drive({ paused = () => false, peer = false, clockAt = (t) => t } = {}) {
  const calls = [];
  let now = 0;
  const record = (name) => (...args) => calls.push([name, ...args]);
  const steps = Object.fromEntries(
    ['showFps', 'writeDebug', 'dayNight', 'move', 'ensureAround', 'remeshTick', 'phys', 'wTick', 'broadcastPos', 'render']
      .map((name) => [name, record(name)]),
  );
  steps.dayNight = (dt) => calls.push(['dayNight', dt]);
  steps.hasPeer = () => peer;
  let requested = 0;
  const frameLoop = createFrameLoop({ clock: { now: () => now }, requestFrame: () => requested++, isPaused: paused, steps });
  const frame = (t) => {
    now = clockAt(t);
    frameLoop.loop(t);
  };
  return { calls, frame, frameLoop, requests: () => requested };
}

const named = (calls, name) => calls.filter((c) => c[0] === name);

test('runs the steps in their fixed order, rendering last', () => {
  const { calls, frame } = drive({ peer: true });
  frame(200); // dt capped to 0.05, position message not yet due
  assert.deepEqual(calls.map((c) => c[0]), [
    'writeDebug', 'dayNight', 'move', 'ensureAround', 'remeshTick', 'phys', 'render',
  ]);
  assert.deepEqual(named(calls, 'remeshTick')[0], ['remeshTick', LOOP.remeshBudget]);
});

test('the first frame is asked for once the world is ready, or once the wait runs out; meanwhile the thread helps for its share of the wait', () => {
  // [case, ready at (ms), first frame asked at, whether waiting jobs are left to help with]
  const cases = [
    ['ready', 300, 300, false],
    ['never ready', Infinity, LOOP.firstFrameWait, false],
    ['ready while helping', 300, 300, true],
  ];
  for (const [name, readyAt, firstAt, jobsLeft] of cases) {
    let now = 0;
    let asked = null;
    let helped = 0;
    const pauses = [];
    const frameLoop = createFrameLoop({
      clock: { now: () => now },
      requestFrame: () => (asked ??= now),
      later: (callback, ms) => {
        pauses.push(ms);
        now += ms;
        callback();
      },
      steps: {
        ready: () => now >= readyAt,
        whileWaiting: (ms) => {
          if (jobsLeft) now += ms;
          if (jobsLeft) helped += ms;
          return jobsLeft;
        },
      },
    });
    frameLoop.start();
    assert.ok(asked >= firstAt && asked < firstAt + Math.max(LOOP.readyPoll, LOOP.helpSlice), `${name}: asked at ${asked}`);
    assert.deepEqual(new Set(pauses), new Set(jobsLeft ? [0, LOOP.readyPoll] : [LOOP.readyPoll]), name);
    // One slice past its share at most: the share is looked at before each.
    assert.ok(helped <= LOOP.helpShare * asked + LOOP.helpSlice, `${name}: helped ${helped} ms of ${asked}`);
    if (jobsLeft) assert.ok(helped >= LOOP.helpShare * asked - LOOP.helpSlice, `${name}: helped ${helped} ms of ${asked}`);
  }
});

test('caps dt at 0.05 s and makes up no time after a pause', () => {
  let paused = false;
  const { calls, frame } = drive({ paused: () => paused });
  frame(16);
  paused = true;
  frame(5000);
  paused = false;
  frame(5010);
  assert.deepEqual(named(calls, 'dayNight').map((c) => +c[1].toFixed(4)), [0.016, 0.01]);
  // The paused frame only rendered.
  assert.equal(named(calls, 'render').length, 3);
  assert.equal(named(calls, 'move').length, 2);
});

test('a first frame stamped before the loop started advances the game by nothing', () => {
  const { calls, frame } = drive();
  frame(-40); // a time stamp older than the loop's start
  frame(-24);
  assert.deepEqual(named(calls, 'dayNight').map((c) => +c[1].toFixed(4)), [0, 0.016]);
});

test('water steps on every 5th frame at 60 fps and every 12th at 144 fps', () => {
  for (const [fps, every] of [[60, 5], [144, 12]]) {
    const { calls, frame } = drive();
    for (let i = 1; i <= every * 3; i++) frame((i * 1000) / fps);
    assert.equal(named(calls, 'wTick').length, 3, `${fps} fps`);
    assert.deepEqual(named(calls, 'wTick')[0], ['wTick', LOOP.waterBudget]);
  }
});

test('counts unpaused frames and writes them about once a second', () => {
  const { calls, frame } = drive();
  for (let i = 1; i <= 70; i++) frame((i * 1000) / 60);
  assert.deepEqual(named(calls, 'showFps'), [['showFps', 60]]);
});

test('sends positions when over 0.1 s of game time has passed, only with a peer and unpaused', () => {
  const cases = [
    ['steps of 0.05 s: every third frame', { peer: true }, 50, 9, [3, 6, 9]],
    ['about 60 frames a second (16.5 ms): every seventh', { peer: true }, 16.5, 30, [7, 14, 21, 28]],
    ['alone', { peer: false }, 50, 9, []],
    ['paused', { peer: true, paused: () => true }, 50, 9, []],
  ];
  for (const [name, options, every, count, expected] of cases) {
    const { calls, frame } = drive(options);
    const sentAt = [];
    for (let i = 1; i <= count; i++) {
      frame(i * every);
      if (calls.at(-2)?.[0] === 'broadcastPos') sentAt.push(i);
    }
    assert.deepEqual(sentAt, expected, name);
  }
});

test('asks for the next frame first, so a failing step ends only its frame', () => {
  let requested = 0;
  const failing = createFrameLoop({
    clock: { now: () => 0 },
    requestFrame: () => requested++,
    steps: { move() { throw new Error('boom'); } },
  });
  assert.throws(() => failing.loop(16), /boom/);
  assert.equal(requested, 1);
});

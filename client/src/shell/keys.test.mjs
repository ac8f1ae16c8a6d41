import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageKey } from './keys.js';

// Runs pageKey over a sequence of key codes; returns the calls it made.
function press(codes, { open = false, running = true, withDebug = true } = {}) {
  const calls = [];
  let invOpen = open;
  const actions = {
    invOpen: () => invOpen,
    toggleInv: (v = !invOpen) => {
      invOpen = v;
      calls.push(v ? 'open' : 'close');
    },
    selectByKey: (e) => calls.push(`select ${e.key}`),
    worldRunning: () => running,
    togglePause: () => calls.push('pause'),
  };
  if (withDebug) actions.toggleDebug = () => calls.push('debug');
  for (const code of codes) {
    const event = { code, key: code.replace('Digit', ''), prevented: false, preventDefault() { this.prevented = true; } };
    pageKey(event, actions);
    if (code === 'F3') calls.push(event.prevented ? 'F3 stopped' : 'F3 passed');
  }
  return calls;
}

test('page keys', () => {
  const cases = [
    { codes: ['Digit4', 'KeyE', 'KeyE'], want: ['select 4', 'open', 'close'] },
    { codes: ['KeyE', 'Digit4', 'KeyW', 'Escape', 'Escape'], want: ['open', 'close', 'pause'] },
    { codes: ['F3', 'KeyE', 'F3'], want: ['debug', 'F3 stopped', 'open', 'debug', 'F3 stopped'] },
    { codes: ['Escape'], running: false, want: [] },
    { codes: ['Escape', 'Escape'], open: true, running: false, want: ['close'] },
    { codes: ['F3'], withDebug: false, want: ['F3 passed'] },
  ];
  for (const { codes, want, ...options } of cases) assert.deepEqual(press(codes, options), want, codes.join(' '));
});

test('keys typed into a text field act on F3 only', () => {
  const calls = [];
  const actions = {
    toggleDebug: () => calls.push('debug'),
    invOpen: () => false,
    toggleInv: () => calls.push('inv'),
    selectByKey: () => calls.push('select'),
  };
  const field = { tagName: 'INPUT', type: 'text' };
  for (const [code, key] of [['KeyE', 'e'], ['Digit5', '5'], ['F3', 'F3']]) {
    pageKey({ code, key, target: field, preventDefault() {} }, actions);
  }
  pageKey({ code: 'KeyE', key: 'e', target: { tagName: 'INPUT', type: 'range' }, preventDefault() {} }, actions);
  assert.deepEqual(calls, ['debug', 'inv']);
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { REGISTRY } from '../world/blocks.js';
import { editNumber, joinCodeFrom, nicknameFrom, passedOn, rndId, rndRoom, validMessage } from './messages.js';

test('received values: what may be handled and what is dropped', () => {
  const cases = [
    ['a string', 'pos', false],
    ['null', null, false],
    ['a number', 7, false],
    ['an array', [{ t: 'pos' }], false],
    ['no kind', { x: 1 }, false],
    ['a kind that is not a string', { t: 5 }, false],
    ['hello from a joiner', { t: 'hello', nick: 'Ann', id: '12345' }, true],
    ['a position', { t: 'pos', x: 1.5, y: 20, z: -3, name: 'Ann' }, true],
    ['a position without a name', { t: 'pos', x: 1, y: 2, z: 3 }, true],
    ['a position at NaN', { t: 'pos', x: NaN, y: 2, z: 3 }, false],
    ['a position at Infinity', { t: 'pos', x: 1, y: Infinity, z: 3 }, false],
    ['a position in text', { t: 'pos', x: '1', y: 2, z: 3 }, false],
    ['an edit', { t: 'edit', x: -40, y: 12, z: 7, id: 4 }, true],
    ['an edit to air at the lowest band', { t: 'edit', x: 0, y: -1, z: 0, id: 0 }, true],
    ['an edit at the top of the band', { t: 'edit', x: 0, y: 32, z: 0, id: 1 }, true],
    ['an edit above the band', { t: 'edit', x: 0, y: 33, z: 0, id: 1 }, false],
    ['an edit below the band', { t: 'edit', x: 0, y: -2, z: 0, id: 1 }, false],
    ['a fractional coordinate', { t: 'edit', x: 0.5, y: 3, z: 0, id: 1 }, false],
    ['a huge coordinate', { t: 'edit', x: 2 ** 60, y: 3, z: 0, id: 1 }, false],
    ['an unknown block id', { t: 'edit', x: 0, y: 3, z: 0, id: 200 }, false],
    ['a negative block id', { t: 'edit', x: 0, y: 3, z: 0, id: -1 }, false],
    ['a block id in text', { t: 'edit', x: 0, y: 3, z: 0, id: '1' }, false],
    ['a name', { t: 'name', name: '<b>Ann</b>' }, true],
    ['a name that is not text', { t: 'name', name: { html: 'x' } }, false],
    ['a name of 64 characters', { t: 'name', name: 'n'.repeat(64) }, true],
    ['a name of 16 kB', { t: 'name', name: 'n'.repeat(16_384) }, false],
    ['a position named in 16 kB', { t: 'pos', x: 1, y: 2, z: 3, name: 'n'.repeat(16_384) }, false],
    ['a departure', { t: 'leave', from: 'joiner-7' }, true],
    ['a departure naming nobody', { t: 'leave' }, false],
    ['a departure naming the empty key', { t: 'leave', from: '' }, false],
    ['a departure with an oversized key', { t: 'leave', from: 'x'.repeat(65) }, false],
    ['a kind this page does not know', { t: 'emote', what: 'wave' }, true],
    ['a sender key that is not text', { t: 'pos', x: 1, y: 2, z: 3, from: 9 }, false],
    ['an oversized sender key', { t: 'pos', x: 1, y: 2, z: 3, from: 'x'.repeat(65) }, false],
  ];
  for (const [name, value, passes] of cases) {
    assert.equal(validMessage(value, REGISTRY) !== null, passes, name);
  }
});

test('a host passes on only the fields a kind defines, naming the first sender of positions and names', () => {
  const pad = 'p'.repeat(1000);
  const cases = [
    ['a position', { t: 'pos', x: 1, y: 2, z: 3, name: 'Ann', from: 'forged', pad }, { t: 'pos', x: 1, y: 2, z: 3, name: 'Ann', from: 'peer-a' }],
    ['a position without a name', { t: 'pos', x: 1, y: 2, z: 3 }, { t: 'pos', x: 1, y: 2, z: 3, from: 'peer-a' }],
    ['a name', { t: 'name', name: 'B', pad }, { t: 'name', name: 'B', from: 'peer-a' }],
    ['an edit, its number dropped', { t: 'edit', x: 1, y: 2, z: 3, id: 1, n: 7, from: 'forged', pad }, { t: 'edit', x: 1, y: 2, z: 3, id: 1 }],
    ['a kind this page does not know', { t: 'emote', pad }, { t: 'emote', pad }],
  ];
  for (const [name, message, expected] of cases) assert.deepEqual(passedOn(message, 'peer-a'), expected, name);
  assert.deepEqual(passedOn({ t: 'pos', x: 1, y: 2, z: 3, name: 'Hal' }), { t: 'pos', x: 1, y: 2, z: 3, name: 'Hal' }, 'the host\'s own carry no sender');
});

test('edit numbers: whole numbers an int32 holds, else none', () => {
  for (const [n, expected] of [[0, 0], [2 ** 31 - 1, 2 ** 31 - 1], [2 ** 31, -1], [-1, -1], [1.5, -1], ['3', -1], [undefined, -1]]) {
    assert.equal(editNumber({ t: 'edit', n }), expected, String(n));
  }
});

test('join form: codes of four digits, nicknames of 1 to 16 characters', () => {
  for (const [text, code] of [['1234', '1234'], ['  0000 ', '0000'], ['123', null], ['12345', null], ['12a4', null], ['', null], ['１２３４', null]]) {
    assert.equal(joinCodeFrom(text), code, JSON.stringify(text));
  }
  for (const [text, nick] of [['Ann', 'Ann'], ['', 'Player'], ['   ', 'Player'], ['  Bo  ', 'Bo'], ['abcdefghijklmnopqrst', 'abcdefghijklmnop']]) {
    assert.equal(nicknameFrom(text), nick, JSON.stringify(text));
  }
});

test('room codes and hello ids span their ranges', () => {
  assert.deepEqual([rndRoom(() => 0), rndRoom(() => 0.99999999)], ['1000', '9999']);
  assert.deepEqual([rndId(() => 0), rndId(() => 0.99999999)], ['10000', '99998']);
});

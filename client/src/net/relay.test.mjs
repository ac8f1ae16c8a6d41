import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createRelay, RELAY } from './relay.js';

// A relay on a clock the test moves, with timers fired by hand.
function relayOn(pace) {
  const clock = { now: 0 };
  const sent = [];
  const due = [];
  const relay = createRelay({
    send: (conn, message) => sent.push([conn, message]),
    clock: () => clock.now,
    timers: { set: (fn) => due.push(fn), clear: () => due.splice(0) },
    pace: { ...RELAY, ...pace },
  });
  const tick = (ms) => {
    clock.now += ms;
    for (const fn of due.splice(0)) fn();
  };
  return { relay, sent, tick };
}

const edit = (x) => ({ t: 'edit', x, y: 5, z: 0, id: 3 });

test('a flooder\'s backlog waits behind an honest sender\'s next message, and the pace holds per receiver', () => {
  const { relay, sent, tick } = relayOn({ messagesPerSecond: 100, editsPerSecond: 10, burstSeconds: 1 });
  const [a, b] = ['to A', 'to B'];
  for (let i = 0; i < 1000; i++) relay.push('flooder', [a, b], edit(i));
  assert.equal(sent.filter(([c]) => c === a).length, 10, 'a burst, no more');
  const at = (x) => ({ t: 'pos', x, y: 0, z: 0 });
  relay.push('honest', [a], at(0));
  assert.deepEqual(sent.at(-1), [a, at(0)], 'a position needs no edit token');
  relay.push('honest', [a], edit(-1));
  relay.push('honest', [a], at(1));
  relay.push('honest', [a], at(2));
  tick(200);
  const toA = sent.filter(([c]) => c === a).map(([, m]) => m).slice(11);
  assert.deepEqual(toA.map((m) => m.x).sort(), [-1, 10, 2].sort(), 'two edit tokens: the honest edit among them, then its newest position');
  // An honest edit every 0.2 s, with a token every 0.1 s: each goes out before the next.
  for (let k = 2; k < 30; k++) {
    relay.push('honest', [a], edit(-k));
    tick(200);
    assert.ok(sent.some(([c, m]) => c === a && m.x === -k), `honest edit ${k}`);
  }
  assert.equal(sent.filter(([c]) => c === b).length, 10 + 2 + 28 * 2);
  assert.equal(sent.filter(([, m]) => m.t === 'pos').length, 2, 'the position a newer one replaced is never sent');
  for (let i = 0; i < 100; i++) tick(1000);
  assert.equal(sent.length, 2000 + 3 + 28);
  assert.equal(relay.waiting(), 0);
});

test('bounds: a sender past its bytes is refused, and past the room\'s bytes each keeps its share; a receiver that goes frees its queues', () => {
  const per = 10 * RELAY.editBytes;
  const { relay } = relayOn({ messagesPerSecond: 1, editsPerSecond: 1, burstSeconds: 1, senderBytes: per, roomBytes: 2 * per });
  let n = 0;
  while (relay.admits('s1')) relay.push('s1', ['r'], edit(n++));
  assert.equal(n, 11, 'ten queued and one sent');
  assert.equal(relay.waiting(), per);
  let m = 0;
  while (relay.admits('s2') && m < 100) relay.push('s2', ['r'], edit(m++));
  assert.equal(relay.waiting(), 2 * per);
  assert.equal(relay.admits('s3'), true, 'a newcomer under its share');
  relay.push('s3', ['r'], edit(0));
  assert.equal(relay.admits('s3'), true);
  relay.forget('r');
  assert.equal(relay.waiting(), 0);
  assert.equal(relay.admits('s1'), true);
});

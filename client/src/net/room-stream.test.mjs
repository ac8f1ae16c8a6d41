import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createEditRecord } from './edit-record.js';
import { createEntryQueue } from './entry-queue.js';
import { createRoomStream, STREAM } from './room-stream.js';

// A stream on a clock the test moves, with its beat fired by hand. Joiners
// are plain records with the fields of a PeerJS connection it reads.
function streamOn(pace = {}) {
  const clock = { now: 0 };
  const sent = [];
  const admitted = [];
  const cut = [];
  let due = null;
  const stream = createRoomStream({
    send: (conn, message) => sent.push([conn.name, message]),
    clock: () => clock.now,
    timers: { set: (fn) => (due = fn), clear: () => (due = null) },
    onAdmit: (sender, message) => admitted.push([sender, message.x]),
    onLagging: (conn) => cut.push(conn.name),
    pace: { ...STREAM, ...pace },
  });
  // Lets ms pass on the stream's beat.
  const tick = (ms) => {
    for (let t = 0; t < ms; t += STREAM.tickMs) {
      clock.now += STREAM.tickMs;
      const fn = due;
      due = null;
      fn?.();
    }
  };
  // A joiner whose world runs.
  const joiner = (name) => {
    const conn = { name, open: true, dataChannel: { bufferedAmount: 0 }, bufferSize: 0 };
    stream.addReceiver(conn, name);
    stream.worldRuns(name);
    return conn;
  };
  const to = (name) => sent.filter(([n]) => n === name).map(([, m]) => m);
  return { stream, sent, admitted, cut, tick, joiner, to };
}

const edit = (x) => ({ t: 'edit', x, y: 5, z: 0, id: 3 });

test('one order: every joiner gets the log as the host applied it, its own edits back only when numbered', () => {
  const { stream, admitted, joiner, to } = streamOn();
  joiner('a');
  joiner('b');
  stream.admit('a', edit(1), 0);
  stream.append('host', edit(2));
  stream.admit('b', edit(3));
  stream.admit('a', edit(4), 1);
  assert.deepEqual(admitted, [['a', 1], ['b', 3], ['a', 4]], 'the host applies what it admits, in order');
  assert.deepEqual(to('a'), [{ ...edit(1), n: 0 }, edit(2), edit(3), { ...edit(4), n: 1 }]);
  assert.deepEqual(to('b'), [edit(1), edit(2), edit(4)]);
  assert.deepEqual(stream.waiting().logged, 0, 'what every cursor passed is let go');
});

test('admission takes turns: a flooder\'s backlog waits behind an honest sender\'s next edit', () => {
  const { stream, admitted, tick, joiner } = streamOn({ editsPerSecond: 100, burstSeconds: 0.1 });
  joiner('watcher');
  for (let i = 0; i < 1000; i++) stream.admit('flooder', edit(i));
  assert.equal(admitted.length, 10, 'a burst of the intake, no more');
  for (let k = 1; k <= 20; k++) {
    stream.admit('honest', edit(-k));
    tick(20);
    assert.deepEqual(admitted.filter(([s]) => s === 'honest').length, k, `honest edit ${k} in its turn`);
  }
  for (let s = 0; s < 20; s++) tick(1000);
  assert.equal(admitted.length, 1020);
  assert.deepEqual([stream.waiting().queued, stream.waiting().logged], [0, 0]);
});

test('each joiner at its own pace: its budget\'s share, and nothing while its send buffer is full', () => {
  const { stream, tick, joiner, to } = streamOn({ editsPerSecond: 100, messagesPerSecond: 200, burstSeconds: 0.1 });
  const slow = joiner('slow');
  joiner('fast');
  slow.dataChannel.bufferedAmount = STREAM.bufferedBytes + 1;
  for (let i = 0; i < 50; i++) stream.append('host', edit(i));
  assert.equal(to('fast').length, 10, 'a burst');
  assert.equal(to('slow').length, 0, 'a full buffer takes nothing');
  tick(200);
  assert.equal(to('fast').length, 30);
  assert.ok(stream.waiting().logged === 50, 'the log waits for the slowest cursor');
  slow.dataChannel.bufferedAmount = 0;
  for (let s = 0; s < 10; s++) tick(100);
  assert.deepEqual(to('slow'), to('fast'));
  assert.equal(stream.waiting().logged, 0);
});

test('the lane: the newest position per sender, never holding up an edit; a departure replaces it, and goes only where its player was shown', () => {
  const { stream, tick, joiner, to } = streamOn({ editsPerSecond: 100, messagesPerSecond: 150, burstSeconds: 0.1 });
  joiner('a');
  const at = (x, from) => ({ t: 'pos', x, y: 0, z: 0, from });
  for (let s = 0; s < 20; s++) for (let i = 0; i < 5; i++) stream.present(`s${s}`, at(i, `s${s}`));
  stream.present('gone', at(1, 'gone'));
  stream.present('gone', { t: 'leave', from: 'gone' });
  stream.present('a', at(9, 'a'));
  assert.equal(to('a').length, 5, 'positions take only the message tokens edits leave');
  for (let i = 0; i < 30; i++) stream.append('host', edit(i));
  assert.equal(to('a').filter((m) => m.t === 'edit').length, 10, 'a burst of edits at once, whatever waits in the lane');
  for (let s = 0; s < 10; s++) tick(100);
  const all = to('a');
  assert.equal(all.filter((m) => m.t === 'edit').length, 30);
  const positions = all.filter((m) => m.t === 'pos');
  const last = new Map(positions.map((m) => [m.from, m.x]));
  assert.deepEqual([...last.keys()].sort(), Array.from({ length: 20 }, (_, s) => `s${s}`).sort(), 'none of its own');
  assert.ok([...last.values()].every((x) => x === 4), 'each sender\'s newest');
  assert.ok(positions.length <= 5 + 20, 'the rest replaced while waiting');
  assert.deepEqual(all.filter((m) => m.from === 'gone'), [], 'a player gone before it was shown');
  stream.present('seen', at(1, 'seen'));
  tick(100);
  stream.present('seen', { t: 'leave', from: 'seen' });
  tick(100);
  assert.deepEqual(to('a').filter((m) => m.from === 'seen'), [at(1, 'seen'), { t: 'leave', from: 'seen' }]);
});

test('bounds: a sender past its bytes is refused, past the room\'s each keeps its share; a joiner too far behind is let go', () => {
  const per = createEntryQueue();
  per.push('s', edit(0));
  const block = per.bytes();
  const { stream } = streamOn({ editsPerSecond: 1, burstSeconds: 1, senderBytes: 2 * block, queuedBytes: 3 * block, logBytes: 2 * block });
  let n = 0;
  while (stream.admit('s1', edit(n)) && n < 10_000) n++;
  assert.equal(stream.waiting().queuedBytes, 2 * block, `refused at ${n}`);
  let m = 0;
  while (stream.admit('s2', edit(m)) && m < 10_000) m++;
  assert.equal(stream.waiting().queuedBytes, 3 * block, `the room is full after ${m} more`);
  assert.equal(stream.admit('s3', edit(0)), true, 'a newcomer under its share');


  const fast = streamOn({ editsPerSecond: 1e6, messagesPerSecond: 1e6, logBytes: 2 * block });
  fast.joiner('behind').dataChannel.bufferedAmount = Infinity;
  fast.joiner('keeping up');
  for (let i = 0; i < 3 * 1024; i++) fast.stream.append('host', edit(i));
  assert.deepEqual(fast.cut, ['behind']);
  assert.equal(fast.stream.waiting().logged, 0);
  assert.equal(fast.to('keeping up').length, 3 * 1024);
});

test('the log waits for the slowest joiner, whichever joined first', () => {
  for (const slowIndex of [0, 1]) {
    const { stream, tick, joiner, to } = streamOn({ editsPerSecond: 100, messagesPerSecond: 200, burstSeconds: 0.1 });
    const conns = [joiner('j0'), joiner('j1')];
    conns[slowIndex].dataChannel.bufferedAmount = STREAM.bufferedBytes + 1;
    for (let i = 0; i < 50; i++) stream.append('host', edit(i));
    tick(1000);
    assert.equal(stream.waiting().logged, 50, `slow joiner ${slowIndex}: nothing let go it has not had`);
    conns[slowIndex].dataChannel.bufferedAmount = 0;
    tick(1000);
    assert.deepEqual(to(`j${slowIndex}`), to(`j${1 - slowIndex}`), `slow joiner ${slowIndex}`);
    assert.equal(to('j0').length, 50);
  }
});

test('acknowledgements: a joiner gets a window beyond what it applied, admission waits for it, and one gone quiet holds nobody back', () => {
  const { stream, tick, joiner, to, admitted } = streamOn({ ackWindow: 20, admitAhead: 10 });
  const slow = joiner('slow');
  joiner('other');
  const ack = (conn, name) => stream.acknowledged(conn, to(name).length);
  ack(slow, 'slow');
  for (let i = 0; i < 500; i++) stream.admit('flooder', edit(i));
  assert.equal(to('slow').length, 20, 'a window beyond the last acknowledgement');
  assert.ok(stream.waiting().queued >= 500 - 20 - 10, 'the flooder\'s backlog waits in its queue');
  stream.admit('honest', edit(-1));
  for (let k = 0; k < 4; k++) {
    tick(50);
    ack(slow, 'slow');
  }
  assert.ok(admitted.some(([s]) => s === 'honest'), 'an honest edit enters in its turn');
  const sentBefore = to('slow').length;
  tick(STREAM.ackSilenceMs + 100);
  assert.ok(to('other').length > sentBefore + 100, 'a joiner quiet too long no longer holds the room back');
  // Back, with far more than its window still to apply: it gets nothing
  // more until it has, and holds nobody back meanwhile.
  stream.acknowledged(slow, to('slow').length - 100);
  const held = to('slow').length;
  const admittedBefore = admitted.length;
  for (let i = 0; i < 300; i++) stream.admit('flooder', edit(1000 + i));
  tick(200);
  assert.equal(to('slow').length, held);
  assert.ok(admitted.length > admittedBefore + 100, 'admission goes on');
  ack(slow, 'slow');
  for (let s = 0; s < 40; s++) {
    tick(100);
    ack(slow, 'slow');
  }
  assert.deepEqual(to('slow'), to('other'), 'and gets everything in the end');
  assert.equal(to('other').filter((m) => m.t === 'edit').length, 801);
});

test('a joiner whose world starts gets the log from then on and the record less what the log changed: nothing missed or doubled', () => {
  const record = createEditRecord();
  const clock = { now: 0 };
  const sent = [];
  const stream = createRoomStream({ send: (conn, m) => sent.push(m), clock: () => clock.now, timers: { set: () => 0, clear() {} }, record, pace: { ...STREAM, burstSeconds: 0.01 } });
  const put = (x, id) => {
    record.set(x, 5, 0, id);
    stream.append('host', { t: 'edit', x, y: 5, z: 0, id });
  };
  for (let x = 0; x < 100; x++) put(x, 3);
  for (let x = 0; x < 50; x++) put(x, 0);
  const conn = { open: true };
  stream.addReceiver(conn, 'late');
  stream.worldRuns('late');
  // The record takes longer than one burst: the room edits cells meanwhile,
  // some the joiner has had and some it has not.
  put(0, 4);
  put(99, 4);
  put(200, 4);
  for (let t = 0; t < 100; t++) {
    clock.now += 100;
    stream.pump();
  }
  const cells = new Map();
  for (const m of sent) cells.set(m.x, m.id);
  assert.deepEqual([cells.get(0), cells.get(49), cells.get(50), cells.get(99), cells.get(200)], [4, 0, 3, 4, 4]);
  assert.deepEqual(sent.filter((m) => m.x === 0).map((m) => m.id), [0, 4], 'a cell read before its change, then the change');
  assert.deepEqual(sent.filter((m) => m.x === 99).map((m) => m.id), [4], 'a cell changed before it was read comes once');
  assert.equal(sent.length, 100 + 2, 'every other kept cell once');
});

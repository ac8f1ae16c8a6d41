import assert from 'node:assert/strict';
import test from 'node:test';
import { CHANNEL, fakeNetwork, PEERJS } from './fake-peerjs.mjs';

// A message of exactly `bytes` bytes of JSON.
const sized = (bytes, tag = 0) => ({ n: tag, p: 'x'.repeat(bytes - JSON.stringify({ n: tag, p: '' }).length) });
const tags = (got) => got.map(([, data]) => data.n);

// A joiner connected to a host; got: [time, data] of what the host's page
// handles, closes: when its connection closed there.
function pair(options = {}) {
  const clock = { now: 0 };
  const network = fakeNetwork({ clock, ...options });
  const got = [];
  const closes = [];
  const host = new network.Peer('host');
  const at = () => clock.now;
  host.on('connection', (conn) => {
    conn.on('data', (data) => got.push([at(), data]));
    conn.on('close', () => closes.push(at()));
  });
  const joiner = new network.Peer('joiner');
  network.flush();
  const conn = joiner.connect('host', { serialization: 'json', reliable: true });
  network.flush();
  assert.equal(conn.open, true);
  return { clock, network, conn, got, closes };
}

test('a link: each message takes its bytes at the lower rate of its two ends, behind the ones before it, and leaves the send buffer when it is on the wire', () => {
  const cases = [
    // [name, options, peer settings, ms per 100-byte message, latency]
    ['both ends at 8 kbit/s', { linkBitsPerSecond: 8000 }, {}, 100, 0],
    ['the host at 4 kbit/s', { linkBitsPerSecond: 8000 }, { host: { linkBitsPerSecond: 4000 } }, 200, 0],
    ['the joiner faster than the host', { linkBitsPerSecond: 8000 }, { joiner: { linkBitsPerSecond: 1e6 } }, 100, 0],
    ['30 ms on the way', { linkBitsPerSecond: 8000, latencyMs: 30 }, {}, 100, 30],
  ];
  for (const [name, options, peers, each, latency] of cases) {
    const { clock, network, conn, got } = pair(options);
    for (const [id, values] of Object.entries(peers)) network.configure(id, values);
    for (let n = 0; n < 3; n++) conn.send(sized(100, n));
    assert.equal(conn.dataChannel.bufferedAmount, 300, name);
    network.run(each * 1.5);
    assert.equal(conn.dataChannel.bufferedAmount, 200, name);
    network.run(1000);
    assert.deepEqual(got.map(([t, d]) => [t, d.n]), [[each + latency, 0], [2 * each + latency, 1], [3 * each + latency, 2]], name);
    assert.equal(conn.dataChannel.bufferedAmount, 0, name);
    assert.equal(clock.now, 1000);
  }
});

test('a page takes its time per message and nothing while blocked, while its links run on; a close comes after what arrived before it', () => {
  const { network, conn, got, closes } = pair({ receiveCostMs: 5 });
  for (let n = 0; n < 3; n++) conn.send(sized(50, n));
  network.run(7);
  assert.deepEqual(got.map(([t]) => t), [0, 5]);

  // The third waits behind the dialog with what comes meanwhile.
  network.block('host');
  for (let n = 3; n < 6; n++) conn.send(sized(50, n));
  conn.close();
  network.run(100);
  assert.equal(got.length, 2, 'a blocked page handles nothing');
  assert.deepEqual(closes, []);
  network.unblock('host');
  network.run(200);
  assert.deepEqual(got.slice(2).map(([t, d]) => [t, d.n]), [[100, 2], [105, 3], [110, 4], [115, 5]]);
  assert.deepEqual(closes, [120]);
});

test('a stall stops the wire both ways mid-message and holds what was on its way; resume goes on from there, in order', () => {
  // Message 1 has 10 ms on the wire before the stall, 90 after it; message 0,
  // still on its way with latency, arrives when the stall ends.
  const cases = [
    ['no latency', 0, [[100, 0], [590, 1], [690, 2]]],
    ['20 ms latency', 20, [[500, 0], [610, 1], [710, 2]]],
  ];
  for (const [name, latencyMs, arrivals] of cases) {
    const { network, conn, got } = pair({ linkBitsPerSecond: 8000, latencyMs });
    conn.send(sized(100, 0));
    conn.send(sized(100, 1));
    network.run(110);
    network.stall('host');
    conn.send(sized(100, 2));
    assert.equal(conn.dataChannel.bufferedAmount, 200, name);
    network.run(500);
    assert.equal(got.length, latencyMs === 0 ? 1 : 0, name);
    network.resume('host');
    network.run(1000);
    assert.deepEqual(got.map(([t, d]) => [t, d.n]), arrivals, name);
  }
});

test('PeerJS refuses JSON of 16,300 bytes or more with a message-too-big error and keeps the connection; bytes are UTF-8', () => {
  const cases = [
    ['one byte under', sized(PEERJS.jsonMessageBytes - 1), true],
    ['at the limit', sized(PEERJS.jsonMessageBytes), false],
    ['8,150 two-byte characters', { p: 'é'.repeat(8150) }, false],
  ];
  for (const [name, message, passes] of cases) {
    const { network, conn, got } = pair({ jsonSizeLimit: true });
    const errors = [];
    conn.on('error', (error) => errors.push(error.type));
    conn.send(message);
    network.run(10);
    assert.equal(got.length, passes ? 1 : 0, name);
    assert.deepEqual(errors, passes ? [] : ['message-too-big'], name);
    assert.equal(conn.open, true, name);
  }
  const { network, conn, got } = pair();
  conn.send(sized(PEERJS.jsonMessageBytes));
  network.run(10);
  assert.equal(got.length, 1, 'without the limit it goes');
});

test('past 8 MiB in the channel PeerJS holds messages itself and retries every 50 ms; all arrive in order; close drops what it holds', { timeout: 20_000 }, () => {
  const count = 600;
  const { network, conn, got } = pair({ linkBitsPerSecond: 80e6 });
  let most = 0;
  for (let n = 0; n < count; n++) conn.send(sized(16_000, n));
  const held = conn.bufferSize;
  assert.ok(held > 0 && held < count, `held by PeerJS: ${held}`);
  for (let t = 10; t <= 2000; t += 10) {
    network.run(t);
    most = Math.max(most, conn.dataChannel.bufferedAmount);
  }
  assert.deepEqual(tags(got), Array.from({ length: count }, (_, n) => n));
  assert.ok(most <= PEERJS.channelBytes + 16_000, `most in the channel: ${most}`);
  assert.equal(conn.bufferSize, 0);

  const closing = pair({ linkBitsPerSecond: 80e6 });
  for (let n = 0; n < count; n++) closing.conn.send(sized(16_000, n));
  const inChannel = count - closing.conn.bufferSize;
  closing.conn.close();
  closing.network.run(2000);
  assert.deepEqual(tags(closing.got), Array.from({ length: inChannel }, (_, n) => n), 'the channel sends what it holds');
});

test('the channel itself: a message over max-message-size throws a TypeError, a send past 16 MiB an OperationError; the channel stays open', () => {
  // A 256 KiB message takes 2 s.
  const { network, conn, got } = pair({ linkBitsPerSecond: (CHANNEL.maxMessageBytes * 8) / 2 });
  const text = (bytes) => JSON.stringify({ p: 'x'.repeat(bytes - 8) });
  assert.throws(() => conn.dataChannel.send(text(CHANNEL.maxMessageBytes + 1)), TypeError);
  for (let n = 0; n < CHANNEL.bufferBytes / CHANNEL.maxMessageBytes; n++) conn.dataChannel.send(text(CHANNEL.maxMessageBytes));
  assert.equal(conn.dataChannel.bufferedAmount, CHANNEL.bufferBytes);
  assert.throws(() => conn.dataChannel.send(text(10)), { name: 'OperationError' });
  assert.equal(conn.open, true);
  network.run(2200);
  assert.equal(got.length, 1);
});

test('what the receiving PeerJS makes of raw text: JSON reaches the handlers, null and broken text nothing, its close message closes', () => {
  const cases = [
    ['an object', '{"t":"x"}', [{ t: 'x' }], true],
    ['a number', '5', [5], true],
    ['null', 'null', [], true],
    ['no JSON', '{"t":', [], true],
    ['PeerJS\'s close', '{"__peerData":{"type":"close"}}', [], false],
  ];
  for (const [name, text, delivered, open] of cases) {
    const { network, conn, got } = pair();
    conn.dataChannel.send(text);
    network.run(10);
    assert.deepEqual(got.map(([, d]) => d), delivered, name);
    assert.equal(conn.open, open, name);
  }
});

test('at once: a stall holds what is sent, counted in the send buffer, until resume hands it over in order; a blocked page waits the same way', () => {
  for (const [name, hold, release] of [['a stall', 'stall', 'resume'], ['a blocked page', 'block', 'unblock']]) {
    const { network, conn, got } = pair({ clock: null });
    network[hold]('host');
    for (let n = 0; n < 3; n++) conn.send(sized(100, n));
    network.flush();
    assert.equal(got.length, 0, name);
    assert.equal(conn.dataChannel.bufferedAmount, hold === 'stall' ? 300 : 0, name);
    network[release]('host');
    network.flush();
    assert.deepEqual(tags(got), [0, 1, 2], name);
    assert.equal(conn.dataChannel.bufferedAmount, 0, name);
  }
  assert.throws(() => fakeNetwork({ linkBitsPerSecond: 1e6 }), /need a clock/);
  assert.throws(() => fakeNetwork().run(10), /needs a clock/);
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PerspectiveCamera, Scene } from 'three';
import { REGISTRY } from '../world/blocks.js';
import { createAvatars } from './avatars.js';
import { HONEST, SENDER_BUDGET } from './budget.js';
import { fakeDoc } from '../../test-support/fake-doc.mjs';
import { fakeNetwork } from '../../test-support/fake-peerjs.mjs';
import { createRoom, LOST_AFTER_MS } from './room.js';
import { createWorld } from '../world/world.js';

// Avatars as a map from sender key to { name, at }, and every edit applied.
function recordingAvatars() {
  const ghosts = new Map();
  return {
    ghosts,
    place: (key, { x, y, z, name }) => {
      const g = ghosts.get(key) ?? { name: name || 'Player' };
      ghosts.set(key, { ...g, at: [x, y, z] });
    },
    rename: (key, name) => ghosts.has(key) && (ghosts.get(key).name = name),
    remove: (key) => ghosts.delete(key),
    removeAll: () => ghosts.clear(),
  };
}

// One page of the room: its alerts, room code display, join form and edits.
// Timers run by hand: run() fires those due by `now` ms.
function handTimers() {
  const due = new Map();
  let next = 0;
  let now = 0;
  return {
    set: (fn, ms) => (due.set(++next, [now + ms, fn]), next),
    clear: (id) => due.delete(id),
    run(ms) {
      now = ms;
      for (const [id, [at, fn]] of [...due]) if (at <= now) due.delete(id) && fn();
    },
  };
}

// clock: { now } in ms, for the budgets. avatars: recording ones unless
// given. applyEdit: where received edits go besides the list of them.
function page(network, { code = '', name = '', random = () => 0.5, clock = { now: 0 }, avatars = recordingAvatars(), timers = handTimers(), applyEdit = () => {} } = {}) {
  const alerts = [];
  const edits = [];
  const shown = { room: '----' };
  const form = { code, name };
  const room = createRoom({
    peerClass: () => network.Peer,
    ui: { alert: (text) => alerts.push(text), showRoom: (c) => (shown.room = c || '----'), joinForm: () => form },
    avatars,
    applyEdit: (m) => {
      edits.push(m);
      applyEdit(m);
    },
    registry: REGISTRY,
    random,
    clock: () => clock.now,
    timers,
  });
  return { room, timers, alerts, edits, shown, form, ghosts: avatars.ghosts };
}

// A host and joiners A and B in one room, every connection open; pageB
// makes B's page. running: their worlds run (each has sent a position), so
// that the host sends them edits.
function roomOfThree({ pageB = page, running = false } = {}) {
  const network = fakeNetwork();
  const host = page(network);
  host.room.host();
  network.flush();
  const code = host.shown.room;
  const a = page(network, { code, name: 'Ann' });
  const b = pageB(network, { code, name: 'Bob' });
  a.room.join();
  b.room.join();
  network.flush();
  if (running) enterWorlds(network, [a, b]);
  return { network, host, a, b };
}

const pos = (x, name) => ({ t: 'pos', x, y: 20, z: 0, name });

// The joiners' worlds run: each sends its first position, after which the
// host sends it the room's edits.
function enterWorlds(network, joiners) {
  for (const [i, j] of joiners.entries()) j.room.mpBroadcast(pos(i, j.form.name));
  network.flush();
}

test('hosting: the code is shown and announced; a second Host is refused', () => {
  const network = fakeNetwork();
  const host = page(network, { random: () => 0.5 });
  host.room.host();
  network.flush();
  assert.equal(host.shown.room, '5500');
  assert.deepEqual(host.alerts, ['Hosting. Share code: 5500']);
  assert.equal(host.room.state.peer.id, 'bkt-5500');
  host.room.host();
  assert.equal(host.alerts.at(-1), 'Already hosting.');
  assert.equal(host.room.state.roomCode, '5500');
});

test('peer failures are alerts: a taken code, a bad code, no library', () => {
  const network = fakeNetwork();
  page(network).room.host();
  const second = page(network);
  second.room.host();
  network.flush();
  assert.deepEqual(second.alerts, ['Peer error: unavailable-id']);
  assert.equal(second.shown.room, '----');

  const joiner = page(network, { code: '12 4' });
  joiner.room.join();
  assert.deepEqual(joiner.alerts, ['Enter 4 digits']);
  assert.equal(joiner.room.state.peer, null);

  const offline = page({ Peer: undefined });
  offline.room.host();
  assert.deepEqual(offline.alerts, ['Peer error: library-missing']);
  assert.equal(offline.room.hasPeer(), false);
});

test('a joiner says hello with its nickname; the host answers hello and passes neither on', () => {
  const { network, host, a, b } = roomOfThree();
  const hostSide = [...host.room.state.peers.values()];
  assert.equal(hostSide.length, 2);
  assert.deepEqual(a.room.state.hostConn.options, { serialization: 'json', reliable: true }, 'ordered: PeerJS makes unreliable channels unordered');
  assert.deepEqual(hostSide[0].sent, [{ t: 'hello', echo: true, ack: true }]);
  const hello = a.room.state.hostConn.sent[0];
  assert.equal(hello.nick, 'Ann');
  assert.match(hello.id, /^\d{5}$/);
  network.flush();
  assert.equal(b.room.state.hostConn.sent.length, 1, 'B sent only its hello');
  assert.equal(hostSide[1].sent.length, 1, 'B got only the host hello');
});

test('with two joiners: an edit by A reaches the host and B, nothing returns to A', () => {
  const { network, host, a, b } = roomOfThree({ running: true });
  const edit = { t: 'edit', x: 3, y: 10, z: -2, id: 5 };
  a.room.mpBroadcast(edit);
  network.flush();
  assert.deepEqual(host.edits, [edit]);
  assert.deepEqual(b.edits, [edit]);
  assert.deepEqual(a.edits, []);
});

test('positions: the host keys joiners by peer id, a joiner tells the host and B apart', () => {
  const { network, host, a, b } = roomOfThree();
  const aId = a.room.state.peer.id;
  a.room.mpBroadcast(pos(1, 'Ann'));
  b.room.mpBroadcast(pos(2, ''));
  host.room.mpBroadcast(pos(3, 'Hal'));
  network.flush();
  assert.deepEqual([...host.ghosts.values()].map((g) => g.name), ['Ann', 'Player']);
  assert.deepEqual(host.ghosts.get(aId).at, [1, 20, 0]);
  assert.deepEqual(Object.fromEntries([...b.ghosts].map(([k, g]) => [k, g.name])), { [aId]: 'Ann', host: 'Hal' });
  assert.deepEqual([...a.ghosts.values()].map((g) => g.name).sort(), ['Hal', 'Player']);

  // A name message renames the sender's avatar everywhere.
  a.room.mpBroadcast({ t: 'name', name: 'Annie' });
  network.flush();
  assert.equal(host.ghosts.get(aId).name, 'Annie');
  assert.equal(b.ghosts.get(aId).name, 'Annie');
});

test('malformed values are dropped by the host and never passed on', () => {
  const { network, host, a, b } = roomOfThree({ running: true });
  const junk = [null, 'x', 42, [1], { t: 'pos', x: NaN, y: 0, z: 0 }, { t: 'edit', x: 0, y: 99, z: 0, id: 1 },
    { t: 'edit', x: 0, y: 5, z: 0, id: 99 }, { t: 'pos', x: 0, y: 0, z: 0, from: { a: 1 } },
    { t: 'leave', from: b.room.state.peer.id }];
  for (const value of junk) a.room.state.hostConn.send(value);
  a.room.state.hostConn.send({ t: 'emote', what: 'wave' });
  network.flush();
  const bReceived = [...host.room.state.peers.values()][1].sent.slice(1).filter((m) => m.t !== 'pos');
  assert.deepEqual(bReceived, [{ t: 'emote', what: 'wave' }], 'only the unknown but well-formed kind is passed on, no forged departure');
  assert.deepEqual(host.edits, []);
  assert.deepEqual([...host.ghosts.values()].map((g) => g.at[0]), [0, 1], 'no position moved');
});

test('kinds this page does not know pass within a budget of characters; a sender flooding large ones is cut off alone', () => {
  const r = cellRoom(2);
  const [a, b] = r.joiners;
  const rogue = new r.network.Peer();
  r.network.flush();
  const conn = rogue.connect(r.host.room.state.peer.id, { serialization: 'json' });
  r.network.flush();
  const toB = [...r.host.room.state.peers.values()][1];
  const unknown = () => toB.sent.filter((m) => m.t === 'zz');
  const small = { t: 'zz', pad: 'x'.repeat(100) };
  for (let i = 0; i < 10; i++) a.room.state.hostConn.send(small);
  r.frames(1);
  assert.equal(unknown().length, 10, 'small ones within the burst pass');
  a.room.state.hostConn.send({ t: 'zz', pad: 'x'.repeat(16_000) });
  r.frames(1);
  assert.equal(unknown().length, 10, 'one larger than the burst never passes');
  r.frames(200, (f) => {
    for (let k = 0; k < 10; k++) if (conn.open) conn.send({ t: 'zz', pad: 'y'.repeat(16_000), k });
    a.edit(f, 14, 0, 3);
  });
  assert.equal(conn.open, false, 'the flooder is cut off');
  assert.ok(r.open(), 'the honest joiners stay');
  assert.ok(unknown().every((m) => m.pad.length === 100));
  assert.deepEqual(r.differing(), []);
  assert.ok(b.cells.size >= 200);
});

test('leaving: a closed joiner loses its avatar, a closed host loses all, Stop clears all', () => {
  const { network, host, a, b } = roomOfThree();
  for (const [p, x] of [[a, 1], [b, 2], [host, 3]]) p.room.mpBroadcast(pos(x, 'P'));
  network.flush();
  a.room.stop();
  network.flush();
  assert.equal(a.shown.room, '----');
  assert.equal(a.ghosts.size, 0);
  assert.deepEqual([...host.ghosts.keys()], [b.room.state.peer.id]);
  assert.equal(host.room.state.peers.size, 1);

  b.room.mpBroadcast(pos(4, 'P')); // on its way while the host stops
  host.room.stop();
  network.flush();
  assert.equal(host.ghosts.size, 0, 'what was on its way makes no avatar');
  assert.equal(host.room.state.peers.size, 0);
  assert.equal(b.ghosts.size, 0, 'the joiner forgets the avatars of a room that closed');
  assert.equal(b.room.state.hostConn, null);
  assert.deepEqual(b.alerts, []);
});

test('a page that goes away says so through the signalling service to every peer it has', () => {
  const { network, host, a, b } = roomOfThree();
  const ids = [a, b].map((p) => p.room.state.peer.id);
  const hostSocket = host.room.state.peer.socket;
  host.room.leave();
  assert.deepEqual(hostSocket.sent, ids.map((dst) => ({ type: 'LEAVE', dst })));
  const again = roomOfThree();
  const socket = again.a.room.state.peer.socket;
  again.a.room.leave();
  assert.deepEqual(socket.sent, [{ type: 'LEAVE', dst: again.host.room.state.peer.id }]);
  assert.equal(again.a.room.hasPeer(), false);
  network.flush();
});

test('Join replaces a hosting peer, whose joiners are let go; a host alone sends its positions to nobody', () => {
  const network = fakeNetwork();
  const host = page(network);
  host.room.host();
  network.flush();
  host.room.mpBroadcast(pos(1, 'Hal'));
  const early = page(network, { code: host.shown.room });
  early.room.join();
  network.flush();
  assert.equal(early.ghosts.size, 0, 'a position sent while alone reaches nobody, not even a later joiner');
  const other = page(network, { random: () => 0.1 });
  other.room.host();
  network.flush();
  host.form.code = other.room.state.roomCode;
  host.room.join();
  network.flush();
  assert.equal(host.room.state.isHost, false);
  assert.equal(host.room.state.hostConn.open, true);
  assert.equal(other.room.state.peers.size, 1);
  assert.equal(early.room.state.hostConn, null, 'the old room is closed: its joiners are no longer relayed');
});

test('late messages: a joiner that stopped takes nothing still on its way', () => {
  const { network, host, b } = roomOfThree();
  host.room.mpBroadcast(pos(3, 'Hal'));
  host.room.mpBroadcast({ t: 'edit', x: 1, y: 2, z: 3, id: 3 });
  b.room.stop();
  network.flush();
  assert.equal(b.ghosts.size, 0);
  assert.deepEqual(b.edits, []);
});

// A page whose avatars are the real ones, in a scene of its own.
function avatarPage(network, options) {
  const doc = fakeDoc();
  const scene = new Scene();
  const avatars = createAvatars({ doc, view: { scene, cam: new PerspectiveCamera() }, win: { innerWidth: 800, innerHeight: 600 } });
  return { ...page(network, { ...options, avatars }), doc, scene };
}

test('departures: B drops A\'s avatar and releases it; A rejoins and shows once', () => {
  const { network, host, a, b } = roomOfThree({ pageB: avatarPage });
  a.room.mpBroadcast(pos(1, 'Ann'));
  host.room.mpBroadcast(pos(3, 'Hal'));
  network.flush();
  assert.deepEqual(b.doc.tags(), ['Ann', 'Hal']);
  const gone = b.ghosts.get(a.room.state.peer.id).mesh;
  let released = 0;
  gone.children[0].material.addEventListener('dispose', () => (released += 1));

  a.room.stop();
  network.flush();
  assert.deepEqual([...b.ghosts.keys()], ['host']);
  assert.deepEqual(b.doc.tags(), ['Hal']);
  assert.equal(gone.parent, null);
  assert.equal(b.scene.children.length, 1);
  assert.equal(released, 1);

  a.room.join();
  network.flush();
  a.room.mpBroadcast(pos(2, 'Ann'));
  network.flush();
  assert.deepEqual(b.doc.tags(), ['Ann', 'Hal']);
  assert.equal(b.scene.children.length, 2);
  assert.deepEqual([...host.ghosts.values()].map((g) => g.name), ['Ann']);
});

test('a joiner whose network stays lost counts as gone; one that comes back stays', () => {
  const { network, host, a, b } = roomOfThree();
  a.room.mpBroadcast(pos(1, 'Ann'));
  b.room.mpBroadcast(pos(2, 'Bob'));
  network.flush();
  assert.equal(b.ghosts.size, 1);
  const [toA, toB] = host.room.state.peers.values();
  toB.emit('iceStateChanged', 'disconnected');
  network.flush();
  assert.deepEqual([...host.ghosts.values()].map((g) => g.name), ['Ann'], 'gone from the screen at once');
  assert.equal(a.ghosts.has(b.room.state.peer.id), false);
  host.timers.run(LOST_AFTER_MS - 1);
  toB.emit('iceStateChanged', 'connected');
  b.room.mpBroadcast(pos(2, 'Bob'));
  network.flush();
  assert.equal(a.ghosts.get(b.room.state.peer.id).name, 'Bob', 'back with its next position');
  toA.emit('iceStateChanged', 'disconnected');
  host.timers.run(2 * LOST_AFTER_MS);
  network.flush();
  assert.deepEqual([...host.ghosts.values()].map((g) => g.name), ['Bob']);
  assert.equal(b.ghosts.size, 0, 'B is told that A has gone');
  assert.equal(host.room.state.peers.size, 1);
});

test('peers of the older protocol: one that never sends or knows departures still plays', () => {
  const network = fakeNetwork();
  const host = page(network);
  host.room.host();
  network.flush();
  const b = page(network, { code: host.shown.room, name: 'Bob' });
  b.room.join();
  // An older joiner: says hello, sends a position and an edit, and keeps what it gets.
  const old = new network.Peer();
  network.flush();
  const conn = old.connect(`bkt-${host.shown.room}`, { serialization: 'json' });
  const got = [];
  conn.on('data', (m) => got.push(m));
  network.flush();
  conn.send({ t: 'hello', nick: 'Old', id: '12345' });
  conn.send(pos(4, 'Old'));
  conn.send({ t: 'edit', x: 1, y: 2, z: 3, id: 4 });
  enterWorlds(network, [b]);
  b.room.mpBroadcast({ t: 'edit', x: 5, y: 6, z: 7, id: 1 });
  network.flush();
  assert.deepEqual(b.ghosts.get(old.id).name, 'Old');
  assert.equal(b.edits.length, 1);
  assert.deepEqual(got.map((m) => m.t), ['hello', 'pos', 'edit']);

  // B leaves: the older joiner is told in a kind it ignores; it leaves: B forgets it.
  const bId = b.room.state.peer.id;
  b.room.stop();
  network.flush();
  assert.deepEqual(got.at(-1), { t: 'leave', from: bId });
  b.room.join();
  network.flush();
  conn.send(pos(5, 'Old'));
  network.flush();
  assert.deepEqual([...b.ghosts.keys()], [old.id]);
  old.destroy();
  network.flush();
  assert.equal(host.ghosts.size, 0);
  assert.equal(b.ghosts.size, 0);

  // An older host: relays without sender keys and never says who left.
  const oldHost = new network.Peer('bkt-4321');
  const joined = [];
  oldHost.on('connection', (c) => {
    joined.push(c);
    c.on('open', () => c.send({ t: 'hello' }));
  });
  const c = page(network, { code: '4321', name: 'Cy' });
  c.room.join();
  network.flush();
  joined[0].send(pos(1, 'Hal'));
  joined[0].send({ t: 'edit', x: 1, y: 2, z: 3, id: 4 });
  network.flush();
  assert.deepEqual([...c.ghosts.keys()], ['host']);
  assert.equal(c.edits.length, 1);
});

// Sends `perSecond` messages made by make(i) for `seconds`, on a clock the
// pages share, delivering between frames of 1/60 s.
function stream(network, clock, send, perSecond, seconds) {
  const frame = 1000 / 60;
  const start = clock.now;
  let sent = 0;
  for (let t = 0; t < seconds * 1000; t += frame) {
    clock.now = start + t;
    const due = Math.floor(((t + frame) * perSecond) / 1000);
    while (sent < due) send(sent++);
    network.flush();
  }
}

test('a flooding joiner: the host passes on no more than its budgets, and closes a connection that floods on', () => {
  const network = fakeNetwork();
  const clock = { now: 0 };
  const host = page(network, { clock });
  host.room.host();
  network.flush();
  const b = page(network, { code: host.shown.room, clock });
  b.room.join();
  network.flush();
  enterWorlds(network, [b]);
  const rogue = new network.Peer();
  network.flush();
  const conn = rogue.connect(`bkt-${host.shown.room}`, { serialization: 'json' });
  network.flush();
  const send = (m) => conn.open && conn.send(m);
  const toB = [...host.room.state.peers.values()][0];
  const { editsPerSecond, positionsPerSecond, messagesPerSecond, burstSeconds } = SENDER_BUDGET;
  const seconds = 5;
  // The rate over the phase, and at most the burst and what the budget
  // saved while unused (idle seconds).
  const within = (count, rate, phase, idle) => count >= rate * phase && count <= rate * (phase + burstSeconds + idle) + 1;

  // Over the rates by less than a flood: the rest is dropped, the connection kept.
  stream(network, clock, (i) => send(pos(i, 'rogue')), 1.5 * positionsPerSecond, seconds);
  const positions = toB.sent.filter((m) => m.t === 'pos' && m.name === 'rogue').length;
  assert.ok(within(positions, positionsPerSecond, seconds, 0), `positions passed on: ${positions}`);
  clock.now += 1000 * burstSeconds;
  stream(network, clock, (i) => send({ t: 'edit', x: i % 16, y: 5, z: 0, id: 3 }), 1.5 * editsPerSecond, 4 * seconds);
  assert.ok(within(b.edits.length, editsPerSecond, 4 * seconds, seconds + burstSeconds), `edits passed on: ${b.edits.length}`);
  assert.equal(conn.open, true);

  // 2,000 edits a second, each in a chunk of its own far away.
  clock.now += 1000 * burstSeconds;
  const near = b.edits.length;
  stream(network, clock, (i) => send({ t: 'edit', x: 100_000 + 16 * i, y: 5, z: 0, id: 3 }), 2000, seconds);
  const far = host.edits.length - near;
  assert.ok(far > 0 && far <= SENDER_BUDGET.editsPerSecond * (1 + burstSeconds), `far edits: ${far}`);
  assert.deepEqual(b.edits, host.edits, 'what the host drops it does not pass on');
  assert.equal(conn.open, false, 'the flood is cut off');
  assert.equal(host.room.state.peers.size, 1);

  // Malformed values within the message budget, such as names of 16 kB: each
  // costs its decoding, and a stream of them is a flood too.
  const again = new network.Peer();
  network.flush();
  const conn2 = again.connect(`bkt-${host.shown.room}`, { serialization: 'json' });
  network.flush();
  const long = 'n'.repeat(16_384);
  stream(network, clock, () => conn2.open && conn2.send({ t: 'name', name: long }), 0.75 * messagesPerSecond, 11);
  assert.equal(conn2.open, false, 'the stream of malformed names is cut off');
  assert.equal(toB.sent.filter((m) => m.t === 'name').length, 0);
});

// Lets `seconds` of the shared clock pass with nothing new sent, in steps of
// 50 ms, running every page's timers: a host works off what it has queued.
function idle(network, clock, pages, seconds) {
  for (let t = 0; t < seconds * 1000; t += 50) {
    clock.now += 50;
    for (const p of pages) p.timers.run(clock.now);
    network.flush();
  }
}

test('honest play never meets a budget: a host and eight joiners breaking and placing every frame at 60 fps, through stalls', () => {
  const network = fakeNetwork();
  const clock = { now: 0 };
  const host = page(network, { clock });
  host.room.host();
  network.flush();
  const code = host.shown.room;
  const joiners = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => page(network, { code, name: `P${n}`, clock }));
  // One more joiner only watches: its host connection carries every player.
  const watcher = page(network, { code, clock });
  for (const p of [...joiners, watcher]) p.room.join();
  network.flush();
  enterWorlds(network, [...joiners, watcher]);
  const players = [host, ...joiners];
  assert.equal(players.length, HONEST.roomSenders);

  // Frames of play; every `deliverEvery` frames what was sent is delivered,
  // so a long gap is a stall of every page (a dialog, a network outage).
  let f = 0;
  let posAcc = 0;
  function play(frames, deliverEvery = 1) {
    for (let n = 1; n <= frames; n++, f++) {
      clock.now += 1000 / 60;
      posAcc += 1 / 60;
      const sendPos = posAcc > 0.1;
      if (sendPos) posAcc = 0;
      players.forEach((p, i) => {
        const x = 16 * i + (f % 8);
        p.room.mpBroadcast({ t: 'edit', x, y: 20, z: 0, id: 0 });
        p.room.mpBroadcast({ t: 'edit', x, y: 20, z: 0, id: 3 });
        if (sendPos) p.room.mpBroadcast(pos(x, `P${i}`));
      });
      if (n % deliverEvery === 0) network.flush();
    }
  }
  const cases = [
    ['steady play', 600, 1],
    ['a stall of two seconds', 120, 120],
    ['a dialog of a minute', 3600, 3600],
  ];
  for (const [name, frames, deliverEvery] of cases) {
    play(frames, deliverEvery);
    // After a stall, the host passes the backlog on paced.
    idle(network, clock, [host, ...joiners, watcher], frames / 60);
    const each = 2 * f;
    const others = (players.length - 1) * each;
    assert.equal(host.edits.length, others, name);
    for (const j of joiners) assert.equal(j.edits.length, others, name);
    assert.equal(watcher.edits.length, players.length * each, name);
    assert.equal(watcher.ghosts.size, players.length, name);
    assert.equal(host.room.state.peers.size, players.length, `${name}: nobody cut off`);
  }
});

test('far building: edits into thousands of chunks no page has generated reach every page, kept sparse', () => {
  const network = fakeNetwork();
  const clock = { now: 0 };
  const worlds = [];
  // Each page writes what it receives into its own world.
  const withWorld = (net, options) => {
    const world = createWorld({ scene: new Scene(), seed: 7, renderDistance: 1 });
    world.spawn();
    while (world.toBuild.size) world.remeshTick(48);
    worlds.push(world);
    const p = page(net, { ...options, clock, applyEdit: ({ x, y, z, id }) => world.setBlock(x, y, z, id, true) });
    return { ...p, world };
  };
  const host = withWorld(network);
  host.room.host();
  network.flush();
  const a = page(network, { code: host.shown.room, clock });
  const b = withWorld(network, { code: host.shown.room });
  a.room.join();
  b.room.join();
  network.flush();
  enterWorlds(network, [a, b]);
  const held = (w) => [w.world.size, w.store.sparseCells];
  const before = worlds.map(held);
  const chunks = 2000;
  const edit = (i) => ({ t: 'edit', x: 1000 + 16 * (i % 50), y: i % 3 === 0 ? 0 : 31, z: -1000 - 16 * Math.floor(i / 50), id: 3 });
  stream(network, clock, (i) => a.room.mpBroadcast(edit(i)), 20, chunks / 20);
  for (const { world } of [host, b]) {
    for (let i = 0; i < chunks; i++) assert.equal(world.idAt(edit(i).x, edit(i).y, edit(i).z), 3, `edit ${i}`);
  }
  assert.deepEqual(worlds.map(held), before.map(([arrays, cells]) => [arrays, cells + chunks]), 'sparse cells, no arrays');
});

test('a flood into far chunks, from a peer that comes back: the host keeps bounded sparse cells and meshes wait for the frame loop', () => {
  const network = fakeNetwork();
  const world = createWorld({ scene: new Scene(), seed: 7, renderDistance: 1 });
  world.spawn();
  while (world.toBuild.size) world.remeshTick(48);
  const before = { arrays: world.world.size, meshes: world.meshes.size, cells: world.store.sparseCells };
  const clock = { now: 0 };
  const host = createRoom({
    peerClass: () => network.Peer,
    ui: { alert() {}, showRoom() {}, joinForm: () => ({}) },
    avatars: recordingAvatars(),
    applyEdit: ({ x, y, z, id }) => world.setBlock(x, y, z, id, true),
    clock: () => clock.now,
    registry: REGISTRY,
  });
  host.host();
  network.flush();
  // Cut off, the flooder comes back under a new id, again and again.
  let next = 0;
  for (let round = 0; round < 6; round++) {
    const rogue = new network.Peer();
    network.flush();
    const conn = rogue.connect(host.state.peer.id, { serialization: 'json' });
    network.flush();
    if (round === 0) for (let i = 0; i < 16; i++) conn.send({ t: 'edit', x: i, y: 30, z: 0, id: 3 });
    stream(network, clock, () => conn.open && conn.send({ t: 'edit', x: -500_000 - 16 * next++, y: 5, z: 0, id: 3 }), 2000, 2);
    assert.equal(conn.open, false);
    clock.now += 5000;
  }
  assert.equal(world.idAt(15, 30, 0), 3);
  assert.equal(world.world.size, before.arrays, 'far edits make no arrays');
  const { editsPerSecond, burstSeconds } = SENDER_BUDGET;
  const cells = world.store.sparseCells - before.cells;
  assert.ok(cells > 0 && cells <= 6 * editsPerSecond * (2 + burstSeconds), `sparse cells: ${cells}`);
  assert.equal(world.meshes.size, before.meshes, 'received edits only queue rebuilds');
  world.remeshTick(48);
  assert.ok(world.meshes.size - before.meshes <= 48);
});

// A room over the in-memory network, delivering as fast as a quick machine:
// honest players build in cells of their own (z names the builder) and send
// positions, a stranger may join, and networks may stall.
function buildingRoom(joinerCount) {
  const network = fakeNetwork();
  const clock = { now: 0 };
  const host = page(network, { clock });
  host.room.host();
  network.flush();
  const joiners = Array.from({ length: joinerCount }, (_, n) => page(network, { code: host.shown.room, name: `P${n + 1}`, clock }));
  for (const j of joiners) j.room.join();
  network.flush();
  const players = [host, ...joiners].map((p, index) => Object.assign(p, { index, made: 0, owed: 0 }));
  const pages = [...players];
  // Plays `seconds` in frames of 50 ms; rate(p): the edits a second p makes
  // (0: none); every player also sends its position 10 times a second.
  function play(seconds, rate) {
    for (let t = 0; t < seconds * 1000; t += 50) {
      clock.now += 50;
      for (const p of players) {
        p.owed += (rate(p) * 50) / 1000;
        while (p.made + 1 <= p.owed) p.room.mpBroadcast({ t: 'edit', x: p.made++, y: 5, z: p.index, id: 3 });
        if (t % 100 === 0) p.room.mpBroadcast(pos(p.made, `P${p.index}`));
      }
      for (const p of pages) p.timers.run(clock.now);
      network.flush();
    }
  }
  // Every honest edit at every other page.
  function lacking() {
    const lacks = [];
    for (const q of players) {
      for (const p of players) {
        if (p === q) continue;
        const got = q.edits.filter((e) => e.z === p.index).length;
        if (got !== p.made) lacks.push(`page ${q.index} has ${got} of ${p.made} edits by ${p.index}`);
      }
    }
    return lacks;
  }
  const honestOpen = () => host.room.state.peers.size >= joinerCount && joiners.every((j) => j.room.state.hostConn?.open === true);
  return { network, clock, host, joiners, players, pages, play, lacking, honestOpen, idle: (s) => idle(network, clock, pages, s) };
}

test('stalls and a stranger\'s saved credit: every honest edit reaches every page and no honest connection closes; the stranger\'s excess falls on it', () => {
  const FASTEST = HONEST.editsPerSecond;
  const cases = [
    // Two of five senders behind connections that stall for a minute while
    // the host and two others build on; a sixth page only watches.
    { name: 'a partial stall', joiners: 5, stall: [1, 2], seconds: 60, rate: (p) => (p.index === 5 ? 0 : FASTEST) },
    { name: 'a joiner\'s outage while it edits', joiners: 2, stall: [1], seconds: 60, rate: (p) => (p.index === 1 ? FASTEST : 30) },
    { name: 'a stranger quiet for 600 s, then all its credit at once', joiners: 2, stranger: true, seconds: 60, rate: () => 30 },
  ];
  for (const c of cases) {
    const room = buildingRoom(c.joiners);
    const { network, clock, host, joiners, play } = room;
    play(2, c.rate);
    if (c.stall) {
      const ids = c.stall.map((n) => joiners[n - 1].room.state.peer.id);
      for (const id of ids) network.stall(id);
      play(c.seconds, c.rate);
      for (const id of ids) network.resume(id);
    }
    let stranger = null;
    if (c.stranger) {
      const rogue = new network.Peer();
      network.flush();
      const conn = rogue.connect(host.room.state.peer.id, { serialization: 'json' });
      network.flush();
      play(SENDER_BUDGET.creditSeconds, c.rate);
      // More than all the credit its silence earned, in one go.
      const count = SENDER_BUDGET.messagesPerSecond * SENDER_BUDGET.creditSeconds;
      for (let i = 0; i < count; i++) conn.send({ t: 'edit', x: -1 - i, y: 5, z: 99, id: 3 });
      stranger = { conn, count };
    }
    play(c.seconds, c.rate);
    room.idle(c.seconds * 2);
    assert.deepEqual(room.lacking(), [], c.name);
    assert.ok(room.honestOpen(), `${c.name}: no honest connection closed`);
    const { queued, logged } = host.room.state.stream.waiting();
    assert.deepEqual([queued, logged], [0, 0], c.name);
    if (stranger) {
      const admitted = host.edits.filter((e) => e.z === 99).length;
      assert.ok(admitted >= SENDER_BUDGET.editsPerSecond * SENDER_BUDGET.creditSeconds * 0.99 && admitted < stranger.count, `${c.name}: admitted ${admitted}`);
      for (const j of joiners) assert.equal(j.edits.filter((e) => e.z === 99).length, admitted, `${c.name}: what the host took reaches every joiner`);
      assert.equal(stranger.conn.open, false, `${c.name}: the stranger is cut off`);
    }
    assert.ok(clock.now > 0);
  }
});

// A room whose pages keep the block of every edited cell: each player writes
// its own edits into its cells at once, as the world does, and what it
// receives as it comes. Timers and the clock move in frames of 50 ms.
function cellRoom(joinerCount) {
  const network = fakeNetwork();
  const clock = { now: 0 };
  const cellPage = (options) => {
    const cells = new Map();
    const p = page(network, { ...options, clock, applyEdit: ({ x, y, z, id }) => cells.set(`${x},${y},${z}`, id) });
    const edit = (x, y, z, id) => {
      cells.set(`${x},${y},${z}`, id);
      p.room.mpBroadcast({ t: 'edit', x, y, z, id });
    };
    return Object.assign(p, { cells, edit });
  };
  const host = cellPage();
  host.room.host();
  network.flush();
  const joiners = Array.from({ length: joinerCount }, (_, n) => cellPage({ code: host.shown.room, name: `P${n + 1}` }));
  for (const j of joiners) j.room.join();
  network.flush();
  enterWorlds(network, joiners);
  const pages = [host, ...joiners];
  // each frame: act(frame) for what the players do, then timers and delivery.
  function frames(count, act = () => {}) {
    for (let f = 0; f < count; f++) {
      clock.now += 50;
      act(f);
      for (const p of pages) p.timers.run(clock.now);
      network.flush();
    }
  }
  const idOf = (p) => p.room.state.peer.id;
  // Every edited cell the same on every page that is still in the room.
  function differing(inRoom = pages) {
    const cells = new Set(inRoom.flatMap((p) => [...p.cells.keys()]));
    return [...cells].filter((c) => new Set(inRoom.map((p) => p.cells.get(c))).size > 1);
  }
  const open = (js = joiners) => js.every((j) => j.room.state.hostConn?.open === true) && host.room.state.peers.size >= js.length;
  // A friend who comes later: it joins now; its world runs once it sends a position.
  function newcomer(name) {
    const p = cellPage({ code: host.shown.room, name });
    p.room.join();
    pages.push(p);
    return p;
  }
  return { network, clock, host, joiners, pages, frames, idOf, differing, open, newcomer };
}

test('one world: after stalls, races, bursts and departures every page holds the same block in every edited cell', () => {
  const cases = [
    ['A stalls 20 s building at 120/s; the host breaks A\'s newest blocks at once, B builds meanwhile', (r) => {
      const [a, b] = r.joiners;
      r.network.stall(r.idOf(a));
      r.frames(400, (f) => {
        for (let k = 0; k < 6; k++) a.edit(6 * f + k, 5, 0, 3);
        b.edit(f, 6, 0, 4);
      });
      r.network.resume(r.idOf(a));
      r.frames(1);
      for (let k = 0; k < 20; k++) r.host.edit(2399 - k, 5, 0, 0);
      r.frames(60, (f) => b.edit(f, 5, 0, 1));
    }],
    ['two players race for the same cells every frame', (r) => {
      const [a, b] = r.joiners;
      r.frames(100, (f) => {
        a.edit(f % 4, 7, 0, 3);
        b.edit(f % 4, 7, 0, 4);
        if (f % 3 === 0) r.host.edit(f % 4, 7, 0, 0);
      });
    }],
    ['two senders stalled, their bursts over the same cells arrive together', (r) => {
      const [a, b] = r.joiners;
      for (const j of [a, b]) r.network.stall(r.idOf(j));
      r.frames(200, (f) => {
        a.edit(f % 50, 8, 0, 3);
        b.edit(f % 50, 8, 0, 4);
        r.host.edit(f % 50, 8, 1, 2);
      });
      for (const j of [a, b]) r.network.resume(r.idOf(j));
    }],
    ['a joiner leaves with its backlog still waiting at the host', (r) => {
      const [a, b] = r.joiners;
      r.network.stall(r.idOf(a));
      r.frames(400, (f) => {
        for (let k = 0; k < 6; k++) a.edit(k, 9, f % 40, 3);
        b.edit(f % 6, 9, f % 40, 4);
      });
      r.network.resume(r.idOf(a));
      r.frames(2);
      a.room.stop();
      r.pages.splice(r.pages.indexOf(a), 1);
      r.frames(10, (f) => r.host.edit(f, 9, 0, 0));
    }],
    ['a friend joins after 9,000 edits and more while the others build on', (r) => {
      const [a, b] = r.joiners;
      r.frames(500, (f) => {
        for (let k = 0; k < 6; k++) a.edit((6 * f + k) % 2000, 10, 0, 3 + (f % 2));
        for (let k = 0; k < 6; k++) b.edit((6 * f + k) % 1500, 11, 0, f % 3);
        for (let k = 0; k < 6; k++) r.host.edit(k, 12, f, 4);
      });
      const late = r.newcomer('Late');
      r.frames(2);
      late.room.mpBroadcast(pos(0, 'Late'));
      r.frames(100, (f) => {
        a.edit(f % 40, 10, 0, 1);
        b.edit(f % 30, 11, 0, 2);
        late.edit(f % 20, 10, 0, 4);
      });
    }],
    ['an edit in the first round trip races the host\'s of the same cell', (r) => {
      const c = r.newcomer('Cy');
      r.network.flush();
      r.network.flush();
      assert.equal(c.room.state.hostConn.open, true);
      c.room.mpBroadcast(pos(0, 'Cy'));
      c.edit(5, 13, 0, 3);
      r.host.edit(5, 13, 0, 4);
    }],
    ['an edit between Join and the connection\'s opening', (r) => {
      const c = r.newcomer('Cy');
      c.edit(6, 13, 0, 3);
      r.frames(3);
      c.room.mpBroadcast(pos(0, 'Cy'));
      assert.equal(r.host.cells.get('6,13,0'), 3);
    }],
  ];
  for (const [name, play] of cases) {
    const r = cellRoom(2);
    play(r);
    r.frames(200);
    assert.deepEqual(r.differing(r.pages), [], name);
    assert.ok(r.open(r.pages.slice(1)), `${name}: no honest connection closed`);
    assert.ok(r.host.cells.size > 0);
  }
});

test('positions from twenty strangers never hold up an honest builder\'s edits', () => {
  const r = cellRoom(2);
  const strangers = Array.from({ length: 20 }, () => {
    const peer = new r.network.Peer();
    r.network.flush();
    const conn = peer.connect(r.host.room.state.peer.id, { serialization: 'json' });
    r.network.flush();
    return conn;
  });
  const [a, b] = r.joiners;
  const lag = [];
  r.frames(600, (f) => {
    // Each at its position budget, 20 a second.
    for (const conn of strangers) conn.send(pos(f, 'S'));
    for (let k = 0; k < 6; k++) a.edit(6 * f + k, 5, 0, 3);
    // A builder's edit sent in frame f - 1 is at every page by now.
    if (f > 0) lag.push([r.host, b].filter((p) => p.cells.get(`${6 * f - 1},5,0`) !== 3).length);
  });
  assert.deepEqual(lag.filter((n) => n > 0), [], 'every edit at every page a frame later');
  assert.deepEqual(r.differing(), []);
  assert.ok(strangers.every((c) => c.open), 'positions within their budgets are no flood');
});

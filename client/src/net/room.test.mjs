import assert from 'node:assert/strict';
import { test } from 'node:test';
import { REGISTRY } from '../world/blocks.js';
import { fakeNetwork } from './fake-peerjs.mjs';
import { createRoom } from './room.js';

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
function page(network, { code = '', name = '', random = () => 0.5 } = {}) {
  const alerts = [];
  const edits = [];
  const shown = { room: '----' };
  const form = { code, name };
  const avatars = recordingAvatars();
  const room = createRoom({
    peerClass: () => network.Peer,
    ui: { alert: (text) => alerts.push(text), showRoom: (c) => (shown.room = c || '----'), joinForm: () => form },
    avatars,
    applyEdit: (m) => edits.push(m),
    registry: REGISTRY,
    random,
  });
  return { room, alerts, edits, shown, form, ghosts: avatars.ghosts };
}

// A host and joiners A and B in one room, every connection open.
function roomOfThree() {
  const network = fakeNetwork();
  const host = page(network);
  host.room.host();
  network.flush();
  const code = host.shown.room;
  const a = page(network, { code, name: 'Ann' });
  const b = page(network, { code, name: 'Bob' });
  a.room.join();
  b.room.join();
  network.flush();
  return { network, host, a, b };
}

const pos = (x, name) => ({ t: 'pos', x, y: 20, z: 0, name });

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
  assert.deepEqual(a.room.state.hostConn.options, { serialization: 'json' });
  assert.deepEqual(hostSide[0].sent, [{ t: 'hello' }]);
  const hello = a.room.state.hostConn.sent[0];
  assert.equal(hello.nick, 'Ann');
  assert.match(hello.id, /^\d{5}$/);
  network.flush();
  assert.equal(b.room.state.hostConn.sent.length, 1, 'B sent only its hello');
  assert.equal(hostSide[1].sent.length, 1, 'B got only the host hello');
});

test('with two joiners: an edit by A reaches the host and B, nothing returns to A', () => {
  const { network, host, a, b } = roomOfThree();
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
  const { network, host, a, b } = roomOfThree();
  const junk = [null, 'x', 42, [1], { t: 'pos', x: NaN, y: 0, z: 0 }, { t: 'edit', x: 0, y: 99, z: 0, id: 1 },
    { t: 'edit', x: 0, y: 5, z: 0, id: 99 }, { t: 'pos', x: 0, y: 0, z: 0, from: { a: 1 } }];
  for (const value of junk) a.room.state.hostConn.send(value);
  a.room.state.hostConn.send({ t: 'emote', what: 'wave' });
  network.flush();
  const bReceived = [...host.room.state.peers.values()][1].sent.slice(1);
  assert.deepEqual(bReceived, [{ t: 'emote', what: 'wave' }], 'only the unknown but well-formed kind is passed on');
  assert.deepEqual(host.edits, []);
  assert.equal(host.ghosts.size, 0);
  assert.equal(b.ghosts.size, 0);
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

  host.room.stop();
  network.flush();
  assert.equal(host.ghosts.size, 0);
  assert.equal(host.room.state.peers.size, 0);
  assert.equal(b.ghosts.size, 0, 'the joiner forgets the avatars of a room that closed');
  assert.equal(b.room.state.hostConn, null);
  assert.deepEqual(b.alerts, []);
});

test('Join replaces a hosting peer; a host alone sends its positions to nobody', () => {
  const network = fakeNetwork();
  const host = page(network);
  host.room.host();
  network.flush();
  host.room.mpBroadcast(pos(1, 'Hal'));
  const other = page(network, { random: () => 0.1 });
  other.room.host();
  network.flush();
  host.form.code = other.room.state.roomCode;
  host.room.join();
  network.flush();
  assert.equal(host.room.state.isHost, false);
  assert.equal(host.room.state.hostConn.open, true);
  assert.equal(other.room.state.peers.size, 1);
});

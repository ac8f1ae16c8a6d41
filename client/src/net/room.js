// The page's place in a room: hosting, joining, and what arrives and leaves
// on the data connections. The host is the hub; joiners talk to it only.
import { hostPeerId, joinCodeFrom, nicknameFrom, relayed, rndId, rndRoom, validMessage } from './messages.js';

export const ALERTS = Object.freeze({
  alreadyHosting: 'Already hosting.',
  hosting: 'Hosting. Share code: ',
  badCode: 'Enter 4 digits',
  peerError: 'Peer error: ',
});

// Kinds a joiner takes from its host; everything else it ignores.
const JOINER_KINDS = new Set(['pos', 'edit', 'name']);

// peerClass(): the PeerJS constructor, or nothing when the library could not
// be fetched.
// ui: { alert(text), showRoom(code or null), joinForm() -> { code, name } }.
// avatars: the page's remote players (avatars.js). applyEdit(message): writes
// a received edit into the running world, if one runs. registry: block ids
// an edit may carry.
export function createRoom({ peerClass, ui, avatars, applyEdit, registry, random = () => Math.random() }) {
  const state = { peer: null, isHost: false, roomCode: null, hostConn: null, peers: new Map() };

  function newPeer(id) {
    const Peer = peerClass();
    if (typeof Peer !== 'function') throw Object.assign(new Error('PeerJS is missing'), { type: 'library-missing' });
    const peer = id === undefined ? new Peer() : new Peer(id);
    // Events of a peer that Stop or Join has replaced no longer concern the page.
    peer.on('error', (error) => {
      if (state.peer === peer) ui.alert(ALERTS.peerError + error?.type);
    });
    return peer;
  }

  function start(makePeer) {
    try {
      state.peer = makePeer();
    } catch (error) {
      state.peer = null;
      ui.alert(ALERTS.peerError + (error?.type ?? 'unknown'));
    }
  }

  function host() {
    if (state.peer) return ui.alert(ALERTS.alreadyHosting);
    state.isHost = true;
    const code = (state.roomCode = rndRoom(random));
    start(() => {
      const peer = newPeer(hostPeerId(code));
      peer.on('open', () => {
        if (state.peer !== peer) return;
        ui.showRoom(code);
        ui.alert(ALERTS.hosting + code);
      });
      peer.on('connection', (conn) => acceptJoiner(peer, conn));
      return peer;
    });
  }

  function acceptJoiner(peer, conn) {
    if (state.peer !== peer) return conn.close?.();
    const id = conn.peer;
    state.peers.set(id, conn);
    conn.on('data', (data) => mpOnMessage(id, data));
    conn.on('close', () => {
      if (state.peers.get(id) === conn) state.peers.delete(id);
      avatars.remove(id);
    });
    // PeerJS drops what is sent before the channel opens.
    conn.on('open', () => conn.send({ t: 'hello' }));
  }

  function destroyPeer() {
    try {
      state.peer?.destroy();
    } catch {
      // A peer that fails to close is gone from the page all the same.
    }
  }

  function stop() {
    destroyPeer();
    Object.assign(state, { peer: null, isHost: false, roomCode: null, hostConn: null });
    ui.showRoom(null);
    state.peers.clear();
    avatars.removeAll();
  }

  function join() {
    const form = ui.joinForm();
    const code = joinCodeFrom(form.code);
    const nick = nicknameFrom(form.name);
    if (!code) return ui.alert(ALERTS.badCode);
    destroyPeer();
    Object.assign(state, { isHost: false, roomCode: code, hostConn: null });
    start(() => {
      const peer = newPeer();
      peer.on('open', () => {
        if (state.peer === peer) connectToHost(peer, code, nick);
      });
      return peer;
    });
  }

  function connectToHost(peer, code, nick) {
    const conn = peer.connect(hostPeerId(code), { serialization: 'json' });
    state.hostConn = conn;
    conn.on('open', () => conn.send({ t: 'hello', nick, id: rndId(random) }));
    conn.on('data', (data) => {
      if (state.hostConn === conn) mpOnMessage('host', data);
    });
    // The host has gone: its avatars would never move again.
    conn.on('close', () => {
      if (state.hostConn !== conn) return;
      state.hostConn = null;
      avatars.removeAll();
    });
  }

  // from: the joiner's peer id on the host; "host" on a joiner, where the
  // host's relayed messages name their first sender in `from`.
  function mpOnMessage(from, data) {
    const message = validMessage(data, registry);
    if (!message) return;
    if (!state.isHost && !JOINER_KINDS.has(message.t)) return;
    const key = state.isHost ? from : (message.from ?? from);
    if (message.t === 'pos') avatars.place(key, message);
    else if (message.t === 'edit') applyEdit(message);
    else if (message.t === 'name') avatars.rename(key, message.name);
    if (state.isHost && message.t !== 'hello') passOn(from, relayed(message, from));
  }

  function passOn(senderId, message) {
    for (const [id, conn] of state.peers) if (id !== senderId) send(conn, message);
  }

  function send(conn, message) {
    if (conn.open) conn.send(message);
  }

  function mpBroadcast(message) {
    if (!state.peer) return;
    if (state.isHost) for (const conn of state.peers.values()) send(conn, message);
    else if (state.hostConn) send(state.hostConn, message);
  }

  return { state, host, stop, join, mpBroadcast, mpOnMessage, hasPeer: () => state.peer !== null };
}

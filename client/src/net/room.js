// The page's place in a room: hosting, joining, and what arrives and leaves
// on the data connections. The host is the hub; joiners talk to it only.
import { createPeerBudget, ROOM_BUDGETS } from './budget.js';
import { createEditRecord } from './edit-record.js';
import { createJoinerStream } from './joiner-stream.js';
import { createRoomStream } from './room-stream.js';
import { editNumber, hostPeerId, isKnownKind, joinCodeFrom, leaveMessage, nicknameFrom, passedOn, rndId, rndRoom, validMessage } from './messages.js';

export const ALERTS = Object.freeze({
  alreadyHosting: 'Already hosting.',
  hosting: 'Hosting. Share code: ',
  badCode: 'Enter 4 digits',
  peerError: 'Peer error: ',
});

const UNLIMITED = createPeerBudget({ limits: null });

// Kinds a host takes from a joiner but never passes on: a hello and an
// acknowledgement are for the host alone, and only the host knows who has left.
const HOST_ONLY = new Set(['hello', 'leave', 'ack']);
// Kinds without an order among the edits (room-stream.js).
const PRESENCE = new Set(['pos', 'name']);

export { ROOM_BUDGETS };
// The key under which a host's own messages go into its stream.
const OWN = Symbol('host');

// Data connections are opened ordered and reliable: PeerJS otherwise makes
// them unordered, and a place and a break of one cell could arrive swapped.
const CONNECTION_OPTIONS = Object.freeze({ serialization: 'json', reliable: true });
// A host's hello says that it sends each joiner's numbered edits back in the
// room's order and paces by acknowledgements (peers of the older protocol
// ignore the fields, and so never send a kind the older host does not know).
const HOST_HELLO = Object.freeze({ t: 'hello', echo: true, ack: true });

// PeerJS reports a peer whose page died or whose network went only as the
// ICE state "disconnected", and leaves the connection open for ever: one that
// stays so this long is closed, and its player counts as gone. A connection
// heals from outages shorter than that (a laptop lid, a change of network),
// and its messages then arrive. ICE reports "disconnected" 7–14 s after the
// peer stops, and a 60 s outage was seen to stay so for 61 s before it
// healed: 75 s keeps such outages and removes a page that died without a
// word within 90 s. A page that closes says so itself (setup-net.js).
export const LOST_AFTER_MS = 75_000;

// peerClass(): the PeerJS constructor, or nothing when the library could not
// be fetched.
// ui: { alert(text), showRoom(code or null), joinForm() -> { code, name } }.
// avatars: the page's remote players (avatars.js). applyEdit(message): writes
// a received edit into the running world, if one runs. registry: block ids
// an edit may carry. clock(): ms. budgets: ROOM_BUDGETS, or null for none (a test hook:
// connections opened afterwards take state.budgets as it then stands).
export function createRoom({
  peerClass, ui, avatars, applyEdit, registry, random = () => Math.random(),
  clock = () => performance.now(), budgets = ROOM_BUDGETS,
  timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (id) => clearTimeout(id) },
}) {
  const state = { peer: null, isHost: false, roomCode: null, hostConn: null, peers: new Map(), budgets };
  // Every cell edited in this page's world, for friends who join its room late.
  const record = createEditRecord();
  const applied = (message) => {
    record.set(message.x, message.y, message.z, message.id);
    applyEdit(message);
  };
  const stream = createRoomStream({
    send: (conn, message) => send(conn, message),
    clock,
    timers,
    onAdmit: (sender, message) => {
      if (message?.t === 'edit') applied(message);
    },
    onLagging: (conn) => conn.close(),
    record,
  });
  const joinerStream = createJoinerStream({ applyEdit: applied, timers, send: (message) => send(state.hostConn, message) });
  Object.assign(state, { stream, record });

  // onQuiet(): the connection went "disconnected". Its players leave the
  // screen at once, as a page that closed may have had no time to say so;
  // their next position brings them back if the connection heals.
  function closeWhenLost(conn, onQuiet) {
    let timer = null;
    conn.on('iceStateChanged', (iceState) => {
      if (timer !== null) timers.clear(timer);
      timer = iceState === 'disconnected' ? timers.set(() => conn.close(), LOST_AFTER_MS) : null;
      if (iceState === 'disconnected') onQuiet();
    });
  }

  // A flooding connection is closed: its player leaves as any other would.
  const newBudget = (side, conn) => createPeerBudget({ limits: state.budgets?.[side] ?? null, clock, onFlood: () => conn.close() });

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
    const budget = newBudget('joiner', conn);
    state.peers.set(id, conn);
    // Messages still on their way when the joiner left or hosting stopped
    // would bring its avatar back.
    conn.on('data', (data) => {
      if (state.peers.get(id) === conn) mpOnMessage(id, data, budget);
    });
    closeWhenLost(conn, () => {
      if (state.peers.get(id) !== conn) return;
      avatars.remove(id);
      stream.present(id, leaveMessage(id));
    });
    // The other joiners would keep this one's avatar, frozen, for ever.
    conn.on('close', () => {
      if (state.peers.get(id) !== conn) return;
      state.peers.delete(id);
      stream.removeReceiver(conn);
      avatars.remove(id);
      stream.present(id, leaveMessage(id));
    });
    // PeerJS drops what is sent before the channel opens.
    conn.on('open', () => {
      if (state.peers.get(id) === conn) stream.addReceiver(conn, id, HOST_HELLO);
    });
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
    stream.clear();
    joinerStream.stop();
    Object.assign(state, { peer: null, isHost: false, roomCode: null, hostConn: null });
    ui.showRoom(null);
    state.peers.clear();
    avatars.removeAll();
  }

  // A page that is going away: its data connections may not get to close
  // before it is gone, so each peer is also told through the signalling
  // service, which hands a "LEAVE" on at once; a peer that gets it closes
  // its connections with this page.
  function leave() {
    const ids = state.isHost ? [...state.peers.keys()] : [state.hostConn?.peer].filter(Boolean);
    for (const dst of ids) {
      try {
        state.peer?.socket?.send({ type: 'LEAVE', dst });
      } catch {
        // The service is gone too: the connections close on their own.
      }
    }
    stop();
  }

  function join() {
    const form = ui.joinForm();
    const code = joinCodeFrom(form.code);
    const nick = nicknameFrom(form.name);
    if (!code) return ui.alert(ALERTS.badCode);
    destroyPeer();
    stream.clear();
    joinerStream.stop();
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
    const conn = peer.connect(hostPeerId(code), CONNECTION_OPTIONS);
    const budget = newBudget('host', conn);
    state.hostConn = conn;
    joinerStream.connecting();
    conn.on('open', () => {
      if (state.hostConn !== conn) return;
      conn.send({ t: 'hello', nick, id: rndId(random) });
      joinerStream.opened();
    });
    conn.on('data', (data) => {
      if (state.hostConn !== conn) return;
      joinerStream.delivered();
      mpOnMessage('host', data, budget);
    });
    closeWhenLost(conn, () => {
      if (state.hostConn === conn) avatars.removeAll();
    });
    // The host has gone: its avatars would never move again.
    conn.on('close', () => {
      if (state.hostConn !== conn) return;
      state.hostConn = null;
      joinerStream.forget();
      avatars.removeAll();
    });
  }

  // from: the joiner's peer id on the host; "host" on a joiner, where the
  // positions and names the host passes on name their first sender in
  // `from`. budget: the connection's (budget.js); what is over it is neither
  // handled nor passed on.
  function mpOnMessage(from, data, budget = UNLIMITED) {
    if (!budget.message()) return;
    const message = validMessage(data, registry);
    if (!message) {
      budget.refuse();
      return;
    }
    if (message.t === 'edit' && !budget.edit()) return;
    if (message.t === 'pos' && !budget.position()) return;
    if (!isKnownKind(message.t)) {
      if (state.isHost) admitUnknown(from, message, budget);
      return;
    }
    if (state.isHost) hostHandles(from, message);
    else joinerHandles(from, message);
  }

  // A kind this page does not know is passed on, for peers that may know it,
  // as its text within a small budget of characters: what the room holds of
  // it stays small whatever its shape (a parsed object of many small
  // members would cost ten times its text).
  function admitUnknown(from, message, budget) {
    const text = JSON.stringify(message);
    if (budget.other(text.length)) stream.admit(from, text);
  }

  // Positions and names are shown at once; edits wait for their turn in
  // the room's order, and are applied when they enter it (a stream that
  // cannot hold them drops them: a sender's budget keeps an honest one far
  // below that, and what it drops it has neither applied nor passed on). A
  // joiner's first position or edit says that its world runs.
  function hostHandles(from, message) {
    if (message.t === 'ack') stream.acknowledged(state.peers.get(from), message.n);
    if (HOST_ONLY.has(message.t)) return;
    if (message.t === 'pos') avatars.place(from, message);
    else if (message.t === 'name') avatars.rename(from, message.name);
    if (message.t !== 'name') stream.worldRuns(from);
    if (PRESENCE.has(message.t)) stream.present(from, passedOn(message, from));
    else stream.admit(from, passedOn(message, from), editNumber(message));
  }

  function joinerHandles(from, message) {
    const key = message.from ?? from;
    if (message.t === 'pos') avatars.place(key, message);
    else if (message.t === 'edit') joinerStream.edit(message);
    else if (message.t === 'name') avatars.rename(key, message.name);
    else if (message.t === 'leave') avatars.remove(message.from);
    else if (message.t === 'hello') joinerStream.hello(message);
  }

  function send(conn, message) {
    if (conn?.open) conn.send(message);
  }

  // Every edit of this page's own is kept in its world's record, also
  // while it plays alone: a room it hosts later sends it to its friends.
  function mpBroadcast(message) {
    if (message.t === 'edit') record.set(message.x, message.y, message.z, message.id);
    if (!state.peer) return;
    if (state.isHost) broadcastAsHost(message);
    else if (message.t === 'edit') joinerStream.outgoing(message);
    else if (state.hostConn) send(state.hostConn, message);
  }

  function broadcastAsHost(message) {
    if (PRESENCE.has(message.t)) stream.present(OWN, passedOn(message));
    else stream.append(OWN, passedOn(message));
  }

  return { state, host, stop, leave, join, mpBroadcast, mpOnMessage, hasPeer: () => state.peer !== null };
}


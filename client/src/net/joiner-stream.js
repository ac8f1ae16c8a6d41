// A joiner's side of the host's stream: its own edits numbered on their way
// out and taken back in the room's order, those made before the connection
// opened kept until it does, and acknowledgements of what this page applied,
// by which a host paces what it sends (room-stream.js).
//
// Every edit of this page's own carries a number from the first. A host that
// says in its hello that it sends numbered edits back ("echo") sends each
// one back in the room's order; an edit of another player that came in
// between means the two raced for the cell, and the echo then decides. A
// host of the older protocol passes the numbers on unread, so a page whose
// host did not say so reads none.
import { editNumber } from './messages.js';

// Acknowledgements go this long after the first message not yet
// acknowledged: at most 20 a second, well within a joiner's message budget.
export const ACK_MS = 50;
// Edits made between Join and the connection's opening: a minute of the
// fastest honest building.
export const PENDING_MOST = 7200;

// applyEdit(message); timers: { set, clear }; send(message): on the host
// connection.
export function createJoinerStream({ applyEdit, timers, send }) {
  const own = { next: 0, newest: new Map() };
  const host = { open: false, echoes: false, acks: false, received: 0, ackTimer: null };
  const pending = [];

  // A new connection, not open yet: what was made meanwhile waits for it.
  function connecting() {
    Object.assign(host, { open: false, echoes: false, acks: false, received: 0 });
  }

  // The connection opened (after the hello went out): what waited goes.
  function opened() {
    host.open = true;
    for (const message of pending) send(message);
    pending.length = 0;
  }

  // An edit of this page's own, numbered, sent or kept until the
  // connection opens.
  function outgoing(message) {
    const n = own.next;
    own.next = (n + 1) % 2 ** 31;
    own.newest.set(cellKey(message), { n, raced: false });
    const numbered = { ...message, n };
    if (host.open) send(numbered);
    else if (pending.length < PENDING_MOST) pending.push(numbered);
  }

  // Every value the host's connection delivers, before it is looked at.
  function delivered() {
    host.received += 1;
    if (!host.acks || host.ackTimer !== null) return;
    host.ackTimer = timers.set(() => {
      host.ackTimer = null;
      if (host.open) send({ t: 'ack', n: host.received });
    }, ACK_MS);
  }

  function hello(message) {
    host.echoes = message.echo === true;
    host.acks = message.ack === true;
    // Numbered edits never come back from a host that does not send them.
    if (!host.echoes) own.newest.clear();
  }

  // An edit in the room's order. One of this page's own is applied only
  // when another player's edit of its cell came in between and it is the
  // newest this page made there (a newer one is still on its way and
  // brings the cell's final block). Every other edit is applied as it comes.
  function edit(message) {
    const cell = cellKey(message);
    const mine = own.newest.get(cell);
    const n = host.echoes ? editNumber(message) : -1;
    if (n < 0) {
      if (mine) mine.raced = true;
      applyEdit(message);
      return;
    }
    if (mine?.n !== n) return;
    own.newest.delete(cell);
    if (mine.raced) applyEdit(message);
  }

  // The connection closed or was replaced: nothing more comes back.
  function forget() {
    own.newest.clear();
    if (host.ackTimer !== null) timers.clear(host.ackTimer);
    host.ackTimer = null;
    host.open = false;
  }

  // Stop or a new Join: what waited for the connection goes too.
  function stop() {
    forget();
    pending.length = 0;
  }

  return { connecting, opened, outgoing, delivered, hello, edit, forget, stop };
}

const cellKey = ({ x, y, z }) => `${x},${y},${z}`;

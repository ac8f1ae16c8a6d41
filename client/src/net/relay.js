// What a host passes on to each joiner: queued per receiver and per first
// sender, and sent no faster than the receiver's budget for its host
// connection takes (budget.js), taking turns between senders.
//
// Why pace here rather than let a joiner take whatever its host admitted: the
// host is where an edit enters the room, so only the host can tell senders
// apart and budget each one; a joiner sees one connection and must still
// guard itself against a hostile host. A sender's credit (a silence's worth,
// admitted at once) would otherwise reach every joiner at once over
// connections that were never quiet, and their budgets would drop it or cut
// the host off. Paced, a backlog arrives late but whole, and as every sender
// has a queue of its own, a flooder's backlog waits behind an honest
// sender's next message, never in front of it.
import { ROOM_BUDGETS } from './budget.js';

// Sent to one receiver at most this share of its host budget's rates, with
// bursts of at most burstSeconds of it: whatever the network bunches up of
// it within a joiner's 2 s burst, or after a silence that earns its credit,
// passes the joiner's budget.
const PACE_SHARE = 0.75;
export const RELAY = Object.freeze({
  messagesPerSecond: PACE_SHARE * ROOM_BUDGETS.host.messages.rate,
  editsPerSecond: PACE_SHARE * ROOM_BUDGETS.host.edits.rate,
  burstSeconds: 0.5,
  // A backlog is worked off on this beat when no message comes to drive it.
  tickMs: 50,
  // Bytes a queued message costs, counted in full for every receiver though
  // receivers share the object: an edit as parsed is 64 bytes, plus its slot
  // (measured in Node, about 72 in all). A position waits at most once per
  // sender and receiver (a newer one takes its place). Other kinds count by
  // their text.
  editBytes: 80,
  positionBytes: 400,
  // What one sender may have waiting, over all receivers. An honest backlog
  // is at most a silence's credit (600 s): a builder's usual 30 edits/s is
  // 18,000 edits, times 3 other joiners in a room of five, 54,000 entries,
  // 4.3 MB; the fastest honest sender (120/s) 17.3 MB. A stranger who saved
  // all its credit (96,000 edits) fills it for 2 receivers (15.4 MB), and
  // the rest is refused where it enters.
  senderBytes: 24 * 2 ** 20,
  // What all senders together may have waiting: past it, a sender may still
  // queue up to its even share, so strangers who fill it do not stop an
  // honest sender. A room of a host and four joiners at a builder's usual
  // rate after a 10-minute silence holds 4 × 4.3 = 17 MB.
  roomBytes: 64 * 2 ** 20,
});

const sizeOf = (message) => {
  if (message.t === 'edit') return RELAY.editBytes;
  if (message.t === 'pos') return RELAY.positionBytes;
  return 64 + 2 * JSON.stringify(message).length;
};

// send(conn, message): puts a message on a connection. clock(): ms. timers:
// { set(fn, ms), clear(id) }. pace: RELAY or an override (a test hook).
export function createRelay({ send, clock, timers, pace = RELAY }) {
  // conn → { queues: Map(sender → queue), ring: [sender], turn, messages, edits, at }
  const receivers = new Map();
  // sender → bytes waiting, over every receiver
  const held = new Map();
  let total = 0;
  let timer = null;

  function receiver(conn) {
    let r = receivers.get(conn);
    if (!r) {
      const burst = pace.burstSeconds;
      r = { queues: new Map(), ring: [], turn: 0, messages: pace.messagesPerSecond * burst, edits: pace.editsPerSecond * burst, at: clock() };
      receivers.set(conn, r);
    }
    return r;
  }

  function count(sender, bytes) {
    const now = (held.get(sender) ?? 0) + bytes;
    if (now > 0) held.set(sender, now);
    else held.delete(sender);
    total += bytes;
  }

  // Whether a message of this sender may still be queued.
  function admits(sender) {
    const own = held.get(sender) ?? 0;
    if (own >= pace.senderBytes) return false;
    return total < pace.roomBytes || own < pace.roomBytes / (held.size + 1);
  }

  // Queues message for each of `conns` as sender's, and sends what the pace allows.
  function push(sender, conns, message) {
    const bytes = sizeOf(message);
    for (const conn of conns) {
      const r = receiver(conn);
      let q = r.queues.get(sender);
      if (!q) {
        q = { items: [], head: 0, posAt: -1 };
        r.queues.set(sender, q);
        r.ring.push(sender);
      }
      if (message.t === 'pos' && q.posAt >= q.head) {
        q.items[q.posAt] = message;
        continue;
      }
      if (message.t === 'pos') q.posAt = q.items.length;
      q.items.push(message);
      count(sender, bytes);
      pump(conn, r);
    }
    schedule();
  }

  function refill(r) {
    const now = clock();
    const seconds = Math.max(0, now - r.at) / 1000;
    r.at = now;
    r.messages = Math.min(pace.messagesPerSecond * pace.burstSeconds, r.messages + seconds * pace.messagesPerSecond);
    r.edits = Math.min(pace.editsPerSecond * pace.burstSeconds, r.edits + seconds * pace.editsPerSecond);
  }

  // One message from each sender in turn while tokens last; a sender whose
  // next message is an edit waits while edit tokens are out.
  function pump(conn, r) {
    refill(r);
    let blocked = 0;
    while (r.ring.length && r.messages >= 1 && blocked < r.ring.length) {
      r.turn %= r.ring.length;
      const sender = r.ring[r.turn];
      const q = r.queues.get(sender);
      const message = q.items[q.head];
      const isEdit = message.t === 'edit';
      if (isEdit && r.edits < 1) {
        blocked += 1;
        r.turn += 1;
        continue;
      }
      blocked = 0;
      r.messages -= 1;
      if (isEdit) r.edits -= 1;
      q.items[q.head] = undefined;
      q.head += 1;
      count(sender, -sizeOf(message));
      send(conn, message);
      if (q.head === q.items.length) {
        r.queues.delete(sender);
        r.ring.splice(r.turn, 1);
      } else {
        if (q.head > 1024 && q.head * 2 > q.items.length) compact(q);
        r.turn += 1;
      }
    }
  }

  function compact(q) {
    q.items = q.items.slice(q.head);
    q.posAt -= q.head;
    q.head = 0;
  }

  function pumpAll() {
    timer = null;
    for (const [conn, r] of receivers) pump(conn, r);
    schedule();
  }

  function schedule() {
    if (timer !== null || ![...receivers.values()].some((r) => r.ring.length)) return;
    timer = timers.set(pumpAll, pace.tickMs);
  }

  // A receiver that has gone: what waited for it is let go.
  function forget(conn) {
    const r = receivers.get(conn);
    if (!r) return;
    for (const [sender, q] of r.queues) {
      for (let i = q.head; i < q.items.length; i++) count(sender, -sizeOf(q.items[i]));
    }
    receivers.delete(conn);
  }

  function clear() {
    receivers.clear();
    held.clear();
    total = 0;
    if (timer !== null) timers.clear(timer);
    timer = null;
  }

  return { push, admits, forget, clear, pumpAll, waiting: () => total };
}

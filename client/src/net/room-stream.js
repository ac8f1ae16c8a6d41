// The host's stream of the room: the one order in which every page applies
// the room's edits, and the pace at which it reaches each joiner.
//
// Every page must end with the same block in every edited cell, so edits
// take one order, the host's: a message is applied at the host when it
// enters the room log, and every joiner gets the log in that order (its own
// edits included, sent back so that it can take the room's order where two
// players raced for a cell). Each message is held once in the log; each
// joiner has a cursor that advances at that joiner's pace (a share of its
// budget for its host connection, budget.js, and only while its connection's
// send buffer is short); what every cursor has passed is let go.
//
// Fairness between senders happens before the log, never after: what a
// joiner delivers waits in a queue of its own until it is admitted, senders
// taking turns at the rate the cursors can pass on. An honest edit thus
// waits behind one turn of each other sender, never behind a flooder's
// backlog, and the log stays short. The host's own messages enter the log
// as it applies them. Positions, names and departures need no order: each
// joiner keeps the newest of each per sender in a lane of its own, sent
// with the message budget that edits leave, so they never delay an edit.
import { ROOM_BUDGETS } from './budget.js';
import { createEntryQueue } from './entry-queue.js';

// Passed on at this share of a joiner's host budget's rates, in bursts of
// at most burstSeconds of it: whatever the network bunches up of it within
// the joiner's 2 s burst, or after a silence that earns its credit, passes.
const PACE_SHARE = 0.75;
const MiB = 2 ** 20;

// The bounds are in the bytes the queues really hold (entry-queue.js: an
// edit takes 30 bytes; blocks of 1,024). The hardest honest case: the host
// behind a blocking dialog for 600 s while 8 joiners build at the fastest
// honest rate (120 edits/s). Each joiner's 72,000 edits then arrive at once
// and wait to be admitted: 2.1 MB each, 16.9 MB in all; admitted at 2,160 a
// second while the room makes 1,080 more, they are all in after about 70 s
// (8 x 72,000 / 1,080), and the log stays as short as the cursors keep
// it. A joiner whose page is blocked 600 s lags the log by the room's
// rate, 9 x 120 x 600 = 648,000 entries, 19 MB.
export const STREAM = Object.freeze({
  editsPerSecond: PACE_SHARE * ROOM_BUDGETS.host.edits.rate,
  messagesPerSecond: PACE_SHARE * ROOM_BUDGETS.host.messages.rate,
  burstSeconds: 0.5,
  // Work waiting is done on this beat when no message comes to drive it.
  tickMs: 50,
  // A joiner's connection that holds more than this unsent gets nothing more
  // until it drains: PeerJS would buffer without limit past 8 MB.
  bufferedBytes: MiB,
  // What one sender may have waiting to be admitted: twice the honest case
  // above; a stranger's saved credit (96,000 edits, 2.8 MB) fits too.
  senderBytes: 4 * MiB,
  // What all senders together may have waiting: past it, a sender may still
  // queue up to its even share, so strangers who fill it stop nobody honest.
  // The honest case above takes 17 MB.
  queuedBytes: 32 * MiB,
  // Past this the joiner furthest behind is cut off: more than three times
  // the honest 600 s lag above.
  logBytes: 64 * MiB,
});

// send(conn, message); clock(): ms; timers: { set(fn, ms), clear(id) }.
// onAdmit(sender, message): a joiner's message enters the log (the host
// applies it). onLagging(conn): a joiner has fallen so far behind that the
// log would pass its bound; it is let go. pace: STREAM or a test's.
export function createRoomStream({ send, clock, timers, onAdmit = () => {}, onLagging = () => {}, pace = STREAM }) {
  const log = createEntryQueue();
  // sender -> its entries waiting to be admitted, and senders with some, in turn.
  const queues = new Map();
  const turns = { ring: [], next: 0 };
  const intake = bucket(pace.editsPerSecond, pace.burstSeconds, clock());
  // conn -> { key: the sender it speaks for, cursor, edits, messages, lane }
  const receivers = new Map();
  const scratch = {};
  let timer = null;

  function addReceiver(conn, key) {
    const at = clock();
    receivers.set(conn, {
      conn,
      key,
      cursor: log.end,
      edits: bucket(pace.editsPerSecond, pace.burstSeconds, at),
      messages: bucket(pace.messagesPerSecond, pace.burstSeconds, at),
      // kind and sender -> the newest such message
      lane: new Map(),
    });
  }

  function removeReceiver(conn) {
    receivers.delete(conn);
    trimLog();
  }

  function queuedBytes() {
    let bytes = 0;
    for (const q of queues.values()) bytes += q.bytes();
    return bytes;
  }

  // Whether `sender` may queue one more entry: under its own bound, and
  // under the room's or its even share of it.
  function admits(sender) {
    const own = queues.get(sender)?.bytes() ?? 0;
    if (own >= pace.senderBytes) return false;
    const all = queuedBytes();
    return all < pace.queuedBytes || own < pace.queuedBytes / (queues.size + 1);
  }

  // A joiner's ordered message (an edit, or a kind this page does not know):
  // queued for its turn. n: the sender's own number of the edit, when it
  // wants it back (-1: not). False when it cannot be held.
  function admit(sender, message, n = -1) {
    if (!admits(sender)) return false;
    let q = queues.get(sender);
    if (!q) {
      q = createEntryQueue();
      queues.set(sender, q);
      turns.ring.push(sender);
    }
    q.push(sender, message, n);
    pump();
    return true;
  }

  // The host's own ordered message, applied as it is sent: it enters the
  // log at once, so the log keeps the host's order.
  function append(sender, message) {
    log.push(sender, message);
    pump();
  }

  // A position, name or departure of `sender`, for every other joiner.
  function present(sender, message) {
    const other = message.t === 'pos' ? 'leave' : message.t === 'leave' ? 'pos' : null;
    for (const r of receivers.values()) {
      if (r.key === sender) continue;
      // A departure drops the sender's position still waiting, and the
      // reverse: the newest says whether it is there.
      if (other) r.lane.delete(laneKey(other, sender));
      const k = laneKey(message.t, sender);
      r.lane.delete(k);
      r.lane.set(k, message);
    }
    pump();
  }

  // One entry a turn from each sender with some waiting, while the intake lasts.
  function admitTurns() {
    intake.refill(clock());
    const { ring } = turns;
    while (ring.length && intake.tokens >= 1) {
      turns.next %= ring.length;
      const sender = ring[turns.next];
      const q = queues.get(sender);
      const { message, n } = q.shift(scratch);
      intake.tokens -= 1;
      log.push(sender, message, n);
      if (q.start === q.end) {
        queues.delete(sender);
        ring.splice(turns.next, 1);
      } else {
        turns.next += 1;
      }
      onAdmit(sender, message);
    }
  }

  const full = (conn) => (conn.dataChannel?.bufferedAmount ?? 0) > pace.bufferedBytes || (conn.bufferSize ?? 0) > 0;

  // The log from the joiner's cursor, then its lane, while its budget and
  // its send buffer allow. Its own edits go back only when it asked (n).
  function sendTo(r) {
    const now = clock();
    r.edits.refill(now);
    r.messages.refill(now);
    while (r.cursor < log.end && r.edits.tokens >= 1 && r.messages.tokens >= 1 && !full(r.conn)) {
      const { sender, message, n } = log.at(r.cursor, scratch);
      r.cursor += 1;
      if (sender === r.key && n < 0) continue;
      if (sender === r.key) message.n = n;
      r.edits.tokens -= 1;
      r.messages.tokens -= 1;
      send(r.conn, message);
    }
    // The lane keeps as many message tokens as there are edit tokens, so
    // that an edit arriving next finds both.
    for (const [k, message] of r.lane) {
      if (r.messages.tokens - r.edits.tokens < 1 || full(r.conn)) break;
      r.lane.delete(k);
      r.messages.tokens -= 1;
      send(r.conn, message);
    }
  }

  // What every cursor has passed goes; past the bound, the joiner furthest
  // behind goes too.
  function trimLog() {
    for (;;) {
      let last = null;
      for (const r of receivers.values()) if (!last || r.cursor < last.cursor) last = r;
      log.drop(last ? last.cursor : log.end);
      if (!last || log.bytes() <= pace.logBytes) return;
      receivers.delete(last.conn);
      onLagging(last.conn);
    }
  }

  function pump() {
    admitTurns();
    for (const r of receivers.values()) sendTo(r);
    trimLog();
    schedule();
  }

  function busy() {
    if (turns.ring.length > 0) return true;
    for (const r of receivers.values()) if (r.cursor < log.end || r.lane.size > 0) return true;
    return false;
  }

  function schedule() {
    if (timer !== null || !busy()) return;
    timer = timers.set(() => {
      timer = null;
      pump();
    }, pace.tickMs);
  }

  function clear() {
    receivers.clear();
    queues.clear();
    turns.ring.length = 0;
    log.drop(log.end);
    if (timer !== null) timers.clear(timer);
    timer = null;
  }

  // Entries waiting to be admitted, and in the log for some joiner.
  function waiting() {
    let queued = 0;
    for (const q of queues.values()) queued += q.end - q.start;
    return { queued, logged: log.end - log.start, queuedBytes: queuedBytes(), logBytes: log.bytes() };
  }

  return { addReceiver, removeReceiver, admit, append, present, pump, clear, waiting };
}

const laneKey = (kind, sender) => `${kind}\n${String(sender)}`;

// A token bucket that starts full: `rate` a second, holding at most
// burstSeconds of it.
function bucket(rate, burstSeconds, now) {
  const most = rate * burstSeconds;
  const b = {
    tokens: most,
    at: now,
    refill(t) {
      b.tokens = Math.min(most, b.tokens + (Math.max(0, t - b.at) / 1000) * rate);
      b.at = t;
    },
  };
  return b;
}

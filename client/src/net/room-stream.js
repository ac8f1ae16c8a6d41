// The host's stream of the room: the one order in which every page applies
// the room's edits, and the pace at which it reaches each joiner.
//
// Every page must end with the same block in every edited cell, so edits
// take one order, the host's: a message is applied at the host when it
// enters the room log (room-log.js), and every joiner gets the log in that
// order (its own edits included, sent back so that it can take the room's
// order where two players raced for a cell).
//
// Each joiner's page takes what arrives at its own speed, which a page
// drawing in software keeps low, while its connection hands messages to
// the page's queue at once. So a joiner that acknowledges what it applied
// gets no more than a short window beyond it, and the log admits what
// joiners delivered (admission.js) only as fast as such joiners take it:
// a flooder's backlog waits in its own queue, where senders take turns,
// and an honest edit waits behind one turn of each sender at every page. A
// joiner that has acknowledged nothing for a while (a page behind a
// dialog), or never does (an older page), holds nobody back: it gets the
// log at a share of its budget while its send buffer is short, and is cut
// off if the log passes its bound for it.
//
// A joiner whose world starts (its first position) gets the log from then
// on and, with what the log leaves of its budget, the room's record of
// edited cells (edit-record.js) as it stood then, less the cells the log
// has changed since: nothing is missed, and live edits do not wait for
// the record.
// Positions, names and departures need no order: each joiner's presence
// lane (presence-lane.js) sends them with the message budget that edits
// leave, so they never delay an edit.
import { ROOM_BUDGETS } from './budget.js';
import { createAdmission } from './admission.js';
import { createPresenceLane } from './presence-lane.js';
import { createRoomLog } from './room-log.js';
import { bucketLimits, createBucket } from './token-bucket.js';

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
  // until it drains (PeerJS would buffer without limit past 8 MB): a second
  // of a 2 Mbit/s link, so that what waits behind it waits no longer.
  bufferedBytes: MiB / 4,
  // Messages beyond what a joiner acknowledged: a page that applies 500 a
  // second has them all within half a second, and acknowledgements every
  // ackMs (room.js) keep a quick page's rate far above the room's.
  ackWindow: 256,
  // The log admits while no joiner that acknowledges has more than this
  // waiting for it.
  admitAhead: 128,
  // A joiner with messages unacknowledged this long is paced as one that
  // never acknowledges.
  ackSilenceMs: 3000,
  // What one sender may have waiting to be admitted: twice the honest case
  // above; a stranger's saved credit (96,000 edits, 2.8 MB) fits too.
  senderBytes: 4 * MiB,
  // What all senders together may have waiting: past it, a sender may still
  // queue up to its even share. The honest case above takes 17 MB.
  queuedBytes: 32 * MiB,
  // Past this the joiner furthest behind is cut off: more than three times
  // the honest 600 s lag above.
  logBytes: 64 * MiB,
  // The presence waiting for one joiner: a room of nine needs 8 positions,
  // names and departures; 1 MiB holds 1,600 players'.
  laneBytes: MiB,
});

// send(conn, message); clock(): ms; timers: { set(fn, ms), clear(id) }.
// onAdmit(sender, message): a joiner's message enters the log (the host
// applies it). onLagging(conn): a joiner has fallen so far behind that the
// log would pass its bound; it is let go. record: the room's edited cells
// (edit-record.js), sent to a joiner whose world starts. pace: STREAM or a
// test's.
export function createRoomStream({ send, clock, timers, onAdmit = () => {}, onLagging = () => {}, record = null, pace = STREAM }) {
  const admission = createAdmission(pace);
  const log = createRoomLog({
    mostBytes: pace.logBytes,
    onLagging: (r) => {
      receivers.delete(r.conn);
      r.catchUp?.close();
      onLagging(r.conn);
    },
  });
  const intake = createBucket(bucketLimits(pace.editsPerSecond, pace), clock());
  const receivers = new Map();
  const scratch = {};
  let timer = null;

  // A joiner's connection, open; `key`: the sender it speaks for; `hello`:
  // the first message it gets. Edits go to it once its world runs.
  function addReceiver(conn, key, hello) {
    const at = clock();
    const r = {
      conn,
      key,
      // Its next entry of the log, from when its world runs.
      cursor: null,
      // The record's reader while the record is sent to it.
      catchUp: null,
      edits: createBucket(bucketLimits(pace.editsPerSecond, pace), at),
      messages: createBucket(bucketLimits(pace.messagesPerSecond, pace), at),
      lane: createPresenceLane(pace.laneBytes),
      // Messages sent, and acknowledged as applied; whether it ever
      // acknowledged; when the last acknowledgement (or the first message
      // since all were) came.
      sent: 0,
      acked: 0,
      acks: false,
      heardAt: at,
    };
    receivers.set(conn, r);
    if (hello) deliver(r, hello);
  }

  function removeReceiver(conn) {
    const r = receivers.get(conn);
    if (!r) return;
    receivers.delete(conn);
    r.catchUp?.close();
    log.unfollow(r);
  }

  // The joiner speaking for `key` started its world: the log from here, and
  // the record as it stands.
  function worldRuns(key) {
    for (const r of receivers.values()) {
      if (r.key !== key || r.cursor !== null) continue;
      log.follow(r);
      r.catchUp = record?.reader() ?? null;
      sendTo(r);
      schedule();
    }
  }

  // The joiner on `conn` has applied its first n messages.
  function acknowledged(conn, n) {
    const r = receivers.get(conn);
    if (!r || !Number.isSafeInteger(n)) return;
    r.acks = true;
    if (n > r.acked && n <= r.sent) {
      r.acked = n;
      r.heardAt = clock();
    }
    pump();
  }

  // A joiner's ordered message (an edit, or the text of a kind this page
  // does not know): queued for its turn. n: the sender's own number of the
  // edit, when it wants it back (-1: not). False when it cannot be held.
  function admit(sender, message, n = -1) {
    if (!admission.queue(sender, message, n)) return false;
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
    for (const r of receivers.values()) if (r.key !== sender) r.lane.put(sender, message);
    pump();
  }

  // Paced by its acknowledgements: a joiner that gives them and has given
  // one lately, or has nothing unacknowledged.
  const pacedByAcks = (r, now) => r.acks && (r.acked === r.sent || now - r.heardAt < pace.ackSilenceMs);
  const bufferFull = (conn) => (conn.dataChannel?.bufferedAmount ?? 0) > pace.bufferedBytes || (conn.bufferSize ?? 0) > 0;
  const windowOpen = (r, now) => !pacedByAcks(r, now) || r.sent - r.acked < pace.ackWindow;

  // Whether the log may take more: no joiner that keeps up by its
  // acknowledgements has much of it still to get. One with more than its
  // window unapplied (a page working off what a dialog held up) does not
  // keep up, and holds nobody back until it does again.
  function roomTakes(now) {
    for (const r of receivers.values()) {
      const keepsUp = r.cursor !== null && pacedByAcks(r, now) && r.sent - r.acked <= pace.ackWindow;
      if (keepsUp && log.end() - r.cursor >= pace.admitAhead) return false;
    }
    return true;
  }

  function admitTurns(now) {
    intake.refill(now);
    while (admission.any() && intake.tokens >= 1 && roomTakes(now)) {
      admission.next(scratch);
      intake.tokens -= 1;
      const { sender, message, n } = scratch;
      log.push(sender, message, n);
      onAdmit(sender, typeof message === 'string' ? null : message);
    }
  }

  function deliver(r, message) {
    if (r.acked === r.sent) r.heardAt = clock();
    r.sent += 1;
    send(r.conn, typeof message === 'string' ? JSON.parse(message) : message);
  }

  // The log from the joiner's cursor, then the record it has not had, then
  // its lane, while its budget, window and send buffer allow. Its own edits
  // go back only when it asked (n).
  function sendTo(r) {
    const now = clock();
    r.edits.refill(now);
    r.messages.refill(now);
    while (r.edits.tokens >= 1 && r.messages.tokens >= 1 && windowOpen(r, now) && !bufferFull(r.conn)) {
      const message = nextOrdered(r);
      if (!message) break;
      r.edits.tokens -= 1;
      r.messages.tokens -= 1;
      deliver(r, message);
    }
    // The lane keeps as many message tokens as there are edit tokens, so
    // that an edit arriving next finds both.
    while (r.messages.tokens - r.edits.tokens >= 1 && windowOpen(r, now) && !bufferFull(r.conn)) {
      const message = r.lane.take();
      if (!message) break;
      r.messages.tokens -= 1;
      deliver(r, message);
    }
  }

  function nextOrdered(r) {
    while (r.cursor !== null && r.cursor < log.end()) {
      const { sender, message, n } = log.at(r.cursor, scratch);
      r.cursor += 1;
      if (sender !== r.key) return message;
      if (n < 0) continue;
      message.n = n;
      return message;
    }
    if (!r.catchUp) return null;
    const cell = { t: 'edit' };
    if (r.catchUp.next(cell)) return cell;
    r.catchUp = null;
    return null;
  }

  function pump() {
    const now = clock();
    admitTurns(now);
    for (const r of receivers.values()) sendTo(r);
    log.trim();
    schedule();
  }

  function busy() {
    if (admission.any() || log.behind()) return true;
    for (const r of receivers.values()) if (r.catchUp || r.lane.size() > 0) return true;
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
    for (const r of receivers.values()) r.catchUp?.close();
    receivers.clear();
    admission.clear();
    log.clear();
    if (timer !== null) timers.clear(timer);
    timer = null;
  }

  // Entries waiting to be admitted, and in the log for some joiner.
  const waiting = () => ({ ...admission.waiting(), ...log.waiting() });

  return { addReceiver, removeReceiver, worldRuns, acknowledged, admit, append, present, pump, clear, waiting };
}

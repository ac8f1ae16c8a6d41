// The entries joiners delivered that wait to enter the room's log: a queue
// for each sender, the senders taking turns. An honest edit thus waits
// behind one turn of each other sender, never behind a flooder's backlog.
import { createEntryQueue } from './entry-queue.js';

// bounds: { senderBytes, queuedBytes } (room-stream.js).
export function createAdmission(bounds) {
  // sender -> its entries waiting, and the senders with some, in turn.
  const queues = new Map();
  const turns = { ring: [], next: 0 };

  function queuedBytes() {
    let bytes = 0;
    for (const q of queues.values()) bytes += q.bytes();
    return bytes;
  }

  // Whether `sender` may queue one more entry: under its own bound, and
  // under the room's or its even share of it, so that strangers who fill
  // the room's stop nobody honest.
  function admits(sender) {
    const own = queues.get(sender)?.bytes() ?? 0;
    if (own >= bounds.senderBytes) return false;
    return queuedBytes() < bounds.queuedBytes || own < bounds.queuedBytes / (queues.size + 1);
  }

  // False when the entry cannot be held.
  function queue(sender, message, n) {
    if (!admits(sender)) return false;
    let q = queues.get(sender);
    if (!q) {
      q = createEntryQueue();
      queues.set(sender, q);
      turns.ring.push(sender);
    }
    q.push(sender, message, n);
    return true;
  }

  // The next sender's first entry, into `into` ({ sender, message, n });
  // false when none waits.
  function next(into) {
    const { ring } = turns;
    if (!ring.length) return false;
    turns.next %= ring.length;
    const q = queues.get(ring[turns.next]);
    q.shift(into);
    if (q.start === q.end) {
      queues.delete(ring[turns.next]);
      ring.splice(turns.next, 1);
    } else {
      turns.next += 1;
    }
    return true;
  }

  function waiting() {
    let queued = 0;
    for (const q of queues.values()) queued += q.end - q.start;
    return { queued, queuedBytes: queuedBytes() };
  }

  function clear() {
    queues.clear();
    turns.ring.length = 0;
  }

  return { queue, next, waiting, clear, any: () => turns.ring.length > 0 };
}

// What a joiner is to be told of the other players' presence: the newest
// position and name of each, and departures of those it was shown. None of
// it has an order among the edits, so a newer message replaces an older one
// still waiting, and a departure of a player this joiner never saw is not
// worth sending.

// One waiting message as it is held: the message (a position with a name and
// a sender's id, each at most 64 characters) and its entries in the lane;
// room-bounds-bench.mjs measures 660 bytes in Node. A player shown is
// counted as much, which is more than its entry costs.
export const LANE_ENTRY_BYTES = 650;

// mostBytes: what one joiner's lane may hold; past it a message of a player
// with nothing waiting is dropped (a position comes again soon).
export function createPresenceLane(mostBytes) {
  // kind and sender -> message
  const waiting = new Map();
  // Players this joiner was sent a position of and no departure since.
  const shown = new Set();
  const full = () => (waiting.size + shown.size) * LANE_ENTRY_BYTES >= mostBytes;

  function put(sender, message) {
    const kind = message.t;
    if (kind === 'leave') {
      waiting.delete(laneKey('pos', sender));
      waiting.delete(laneKey('name', sender));
      if (!shown.has(sender)) return;
    } else if (kind === 'pos') {
      waiting.delete(laneKey('leave', sender));
    }
    const k = laneKey(kind, sender);
    const had = waiting.delete(k);
    if (had || !full()) waiting.set(k, { sender, message });
  }

  // Takes the oldest waiting message, or null.
  function take() {
    for (const [k, entry] of waiting) {
      waiting.delete(k);
      if (entry.message.t === 'pos') shown.add(entry.sender);
      else if (entry.message.t === 'leave') shown.delete(entry.sender);
      return entry.message;
    }
    return null;
  }

  return { put, take, size: () => waiting.size, bytes: () => (waiting.size + shown.size) * LANE_ENTRY_BYTES };
}

const laneKey = (kind, sender) => `${kind}\n${String(sender)}`;

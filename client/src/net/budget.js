// What one data connection may cost this page. Peers are other machines, and
// anyone who tries room codes can be one: every connection gets budgets that
// honest play never reaches, and what is over them is dropped (and so never
// passed on by a host).

// The fastest honest sender, from the game's own rates:
// - edits: breaking advances on a 50 ms step (one break per step or per click)
//   and placing takes a click, so a player makes well under 40 edits a
//   second; a creative player breaking and placing on every frame at 60 fps,
//   which no mouse does, makes 120.
// - positions: one per 0.1 s of game time (the lite page every 0.12 s), and
//   frames step the game by at most 0.05 s: at most 10 a second.
// - hello and name messages: a few in a connection's life.
export const HONEST = Object.freeze({
  editsPerSecond: 2 * 60,
  positionsPerSecond: 10,
  othersPerSecond: 1,
  // A host passes on its joiners' messages with its own on each connection:
  // a room of a host and four joiners is the largest honest stream.
  roomSenders: 5,
  // A network stall hands over its queue at once: this many seconds of
  // messages may arrive together.
  stallSeconds: 2,
});

// Per sender, with headroom over the honest rates above.
export const SENDER_BUDGET = Object.freeze({
  messagesPerSecond: 200, // honest: 120 + 10 + 1
  editsPerSecond: 160, // honest: 120
  burstSeconds: HONEST.stallSeconds,
  // A connection that has more messages dropped than this in ten seconds
  // floods on purpose (an honest one drops none and sends nothing malformed): it is closed, as
  // every message costs its decoding before any budget can look at it.
  floodDropsPer10s: 1000,
});

// Chunk arrays that received edits may create where this page has none
// (columns it has not generated, or the layers above and below the world),
// in all, for every connection together: a peer cut off comes back under a
// new id. Friends building at 640 far-away chunks still show; a flood stops
// at 5 MB of arrays. Edits beyond it are dropped.
export const NEW_CHUNKS = 640;

// The budgets of one connection that carries `senders` players' messages:
// 1 for a joiner's connection at the host, HONEST.roomSenders for a joiner's
// connection to its host.
export function connectionLimits(senders = 1, budget = SENDER_BUDGET) {
  return Object.freeze({
    messages: { rate: budget.messagesPerSecond * senders, burst: budget.messagesPerSecond * senders * budget.burstSeconds },
    edits: { rate: budget.editsPerSecond * senders, burst: budget.editsPerSecond * senders * budget.burstSeconds },
    floodDrops: budget.floodDropsPer10s * senders,
  });
}

// A token bucket: full at the start, refilled at `rate` per second up to
// `burst`; each passing message takes one token.
function bucket({ rate, burst }, now) {
  let tokens = burst;
  let at = now;
  return (t) => {
    tokens = Math.min(burst, tokens + ((t - at) / 1000) * rate);
    at = t;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
  };
}

// One connection's budgets. clock(): ms. limits: connectionLimits(...), or
// null for none (a test hook and the benchmark's run without them).
// hasChunk(k): whether this page holds the chunk array of key k. created:
// the keys of the arrays received edits have made, shared by a page's
// connections, at most newChunks of them. onFlood():
// called once, when the drops of ten seconds pass limits.floodDrops.
export function createPeerBudget({ limits, clock, hasChunk, created = new Set(), newChunks = NEW_CHUNKS, onFlood = () => {} }) {
  if (!limits) return { message: () => true, edit: () => true, refuse: () => {}, counts: { dropped: 0, newChunks: 0 } };
  const messages = bucket(limits.messages, clock());
  const edits = bucket(limits.edits, clock());
  const counts = { dropped: 0, newChunks: 0 };
  const recent = { from: clock(), drops: 0, flooded: false };

  function drop() {
    counts.dropped += 1;
    const now = clock();
    if (now - recent.from >= 10_000) Object.assign(recent, { from: now, drops: 0 });
    recent.drops += 1;
    if (recent.drops > limits.floodDrops && !recent.flooded) {
      recent.flooded = true;
      onFlood();
    }
    return false;
  }

  // Every delivered value, well-formed or not, before it is looked at. A
  // connection cut off for a flood passes nothing that is still on its way.
  const message = () => !recent.flooded && (messages(clock()) || drop());

  // A well-formed edit into chunk k. Chunks already paid for stay free, so
  // a far build goes on once started.
  function edit(k) {
    if (!edits(clock())) return drop();
    if (hasChunk(k) || created.has(k)) return true;
    if (created.size >= newChunks) return drop();
    created.add(k);
    counts.newChunks += 1;
    return true;
  }

  // A value the gate refused: an honest peer sends none, so it counts toward
  // the flood cut-off like a message over budget.
  const refuse = () => {
    drop();
  };

  return { message, edit, refuse, counts };
}

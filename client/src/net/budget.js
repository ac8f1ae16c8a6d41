import { bucketLimits, createBucket } from './token-bucket.js';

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
// - acknowledgements of what came from the host: at most one per 50 ms
//   (joiner-stream.js), 20 a second.
// - hello and name messages: a few in a connection's life.
export const HONEST = Object.freeze({
  editsPerSecond: 2 * 60,
  positionsPerSecond: 10,
  acksPerSecond: 20,
  othersPerSecond: 1,
  // A host passes on its joiners' messages with its own on each connection:
  // a room of a host and eight joiners is the largest honest stream.
  roomSenders: 9,
  // A network stall hands over its queue at once: this many seconds of
  // messages may arrive together.
  stallSeconds: 2,
});

// Per sender, with headroom over the honest rates above.
export const SENDER_BUDGET = Object.freeze({
  messagesPerSecond: 200, // honest: 120 + 10 + 20 + 1
  editsPerSecond: 160, // honest: 120
  positionsPerSecond: 20, // honest: 10
  burstSeconds: HONEST.stallSeconds,
  // While a page cannot listen (a blocking dialog, a suspended laptop, a
  // network outage), or listens slowly (working off another sender's
  // backlog), its peers' messages wait, and arrive back to back when it can
  // again: budget left unused carries over, up to this many seconds of it.
  // At a builder's usual 30 edits a second that carries nearly an hour of
  // dialog; a flooder who keeps quiet to earn it gets no more, over time,
  // than the rate.
  creditSeconds: 600,
  // A connection that has more messages dropped than this in ten seconds
  // floods on purpose (an honest one drops none and sends nothing malformed): it is closed, as
  // every message costs its decoding before any budget can look at it.
  floodDropsPer10s: 1000,
  // Kinds this page does not know (a later version's) are passed on within
  // this many characters of their text a second, in bursts of at most
  // otherBurstSeconds of it: a few small messages pass, a flood of large
  // ones does not, and what a host holds of them stays small.
  otherBytesPerSecond: 1024,
  otherBurstSeconds: 4,
});

// The budgets of one connection that carries `senders` players' messages:
// 1 for a joiner's connection at the host, a multiple of HONEST.roomSenders
// for a joiner's connection to its host.
export function connectionLimits(senders = 1, budget = SENDER_BUDGET) {
  return Object.freeze({
    messages: bucketLimits(budget.messagesPerSecond * senders, budget),
    edits: bucketLimits(budget.editsPerSecond * senders, budget),
    positions: bucketLimits(budget.positionsPerSecond * senders, budget),
    others: bucketLimits(budget.otherBytesPerSecond * senders, { burstSeconds: budget.otherBurstSeconds }),
    floodDrops: budget.floodDropsPer10s * senders,
  });
}

// The budgets of each connection: a joiner's at the host carries one player.
// A joiner's connection to its host carries the whole room, and twice its
// fastest honest rate, so that the host can work off a backlog (what one
// sender's silence earned it) faster than the room makes a new one.
export const ROOM_BUDGETS = Object.freeze({ joiner: connectionLimits(1), host: connectionLimits(2 * HONEST.roomSenders) });

// One connection's budgets. clock(): ms. limits: connectionLimits(...), or
// null for none (a test hook and the benchmark's run without them).
// onFlood(): called once, when the drops of ten seconds pass limits.floodDrops.
export function createPeerBudget({ limits, clock, onFlood = () => {} }) {
  if (!limits) return { message: () => true, edit: () => true, position: () => true, other: () => true, refuse: () => {}, counts: { dropped: 0 } };
  const messages = createBucket(limits.messages, clock());
  const edits = createBucket(limits.edits, clock());
  const positions = createBucket(limits.positions, clock());
  const others = createBucket(limits.others, clock());
  const counts = { dropped: 0 };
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
  function message() {
    if (recent.flooded) return false;
    return spend(messages, 1);
  }

  // A well-formed edit. Where it lands does not matter here: the chunk store
  // bounds what far edits keep, and one that passes is passed on.
  const edit = () => spend(edits, 1);
  const position = () => spend(positions, 1);

  // A well-formed message of a kind this page does not know, `length`
  // characters of text.
  const other = (length) => spend(others, length);

  function spend(bucket, count) {
    bucket.refill(clock());
    return bucket.take(count) || drop();
  }

  // A value the gate refused: an honest peer sends none, so it counts toward
  // the flood cut-off like a message over budget.
  const refuse = () => {
    drop();
  };

  return { message, edit, position, other, refuse, counts };
}

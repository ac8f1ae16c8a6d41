// A first-in first-out queue of the room's ordered messages, held in blocks
// of typed arrays: an edit costs its coordinates, id, echo number and sender
// (about 30 bytes), not a parsed object's 60 to 100 with its slot, and what
// the queue holds is what it counts. A message of a kind this page does not
// know is kept as its text, which costs what its length says (a parsed
// object of many small members would cost ten times as much).
//
// Entries have positions that only grow: the first entry ever pushed is 0.
// A reader keeps the position of its next entry (a cursor) and reads with
// at(); drop(upTo) lets go of the whole blocks before a position.

const BLOCK = 1024;
// A block's arrays: x and z (float64, any safe integer), y (int8: edits are
// at heights -1 to 32), id (uint8), n (int32, the sender's own number of
// the edit or -1) and the sender key (a pointer).
const BLOCK_BYTES = BLOCK * (8 + 8 + 1 + 1 + 4 + 8) + 5 * 64;
// An entry of another kind: its text (one byte a character unless one needs
// two), the text's header and its entry in the block's map.
const otherBytes = (text) => (/[^\u0000-\u00ff]/.test(text) ? 2 : 1) * text.length + 64;

const OTHER = 255;

function newBlock() {
  return {
    x: new Float64Array(BLOCK),
    z: new Float64Array(BLOCK),
    y: new Int8Array(BLOCK),
    id: new Uint8Array(BLOCK),
    n: new Int32Array(BLOCK),
    sender: new Array(BLOCK).fill(null),
    // offset -> message, for entries of other kinds
    others: null,
  };
}

export function createEntryQueue() {
  // blocks[0] holds the positions from `base`.
  const blocks = [];
  const q = { start: 0, end: 0, base: 0, otherBytes: 0, push, at, shift, drop, bytes };

  function blockFor(position) {
    return blocks[Math.floor((position - q.base) / BLOCK)];
  }

  // message: an edit { x, y, z, id } with n (a number or -1), or the text
  // of a message of another kind.
  function push(sender, message, n = -1) {
    if (q.end - q.base === blocks.length * BLOCK) blocks.push(newBlock());
    const offset = (q.end - q.base) % BLOCK;
    const b = blockFor(q.end);
    b.sender[offset] = sender;
    if (typeof message !== 'string') {
      b.x[offset] = message.x;
      b.z[offset] = message.z;
      b.y[offset] = message.y;
      b.id[offset] = message.id;
      b.n[offset] = n;
    } else {
      b.id[offset] = OTHER;
      (b.others ??= new Map()).set(offset, message);
      q.otherBytes += otherBytes(message);
    }
    q.end += 1;
  }

  // The entry at `position` as { sender, message, n }; `into` is filled and
  // returned, so that a reader makes no object per entry.
  function at(position, into = {}) {
    const b = blockFor(position);
    const offset = (position - q.base) % BLOCK;
    into.sender = b.sender[offset];
    if (b.id[offset] === OTHER) {
      into.message = b.others.get(offset);
      into.n = -1;
      return into;
    }
    into.message = { t: 'edit', x: b.x[offset], y: b.y[offset], z: b.z[offset], id: b.id[offset] };
    into.n = b.n[offset];
    return into;
  }

  // Takes the first entry (as at() gives it).
  function shift(into) {
    const entry = at(q.start, into);
    q.start += 1;
    drop(q.start);
    return entry;
  }

  // Lets go of every entry before `upTo`: their blocks once wholly passed.
  function drop(upTo) {
    q.start = Math.max(q.start, Math.min(upTo, q.end));
    while (blocks.length && q.start - q.base >= BLOCK) {
      release(blocks.shift());
      q.base += BLOCK;
    }
    if (q.start === q.end && q.start > q.base) {
      // Empty: its one block is used again from its first entry.
      release(blocks[0]);
      q.base = q.start;
    }
  }

  function release(block) {
    if (block.others) for (const message of block.others.values()) q.otherBytes -= otherBytes(message);
    block.others = null;
    block.sender.fill(null);
  }

  function bytes() {
    return blocks.length * BLOCK_BYTES + q.otherBytes;
  }

  return q;
}

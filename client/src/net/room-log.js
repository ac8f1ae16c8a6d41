// The room's log: its ordered messages in the order every page applies
// them, each held once, with a cursor for each joiner that reads it. What
// every cursor has passed is let go; past the bound, the reader furthest
// behind is let go too.
import { createEntryQueue } from './entry-queue.js';

// mostBytes: the bound. onLagging(reader): a reader cut off.
export function createRoomLog({ mostBytes, onLagging }) {
  const entries = createEntryQueue();
  // readers: records with a `cursor`, the position of their next entry.
  const readers = new Set();

  function follow(reader) {
    reader.cursor = entries.end;
    readers.add(reader);
  }

  function unfollow(reader) {
    readers.delete(reader);
    trim();
  }

  function trim() {
    for (;;) {
      let last = null;
      for (const r of readers) if (!last || r.cursor < last.cursor) last = r;
      entries.drop(last ? last.cursor : entries.end);
      if (!last || entries.bytes() <= mostBytes) return;
      readers.delete(last);
      onLagging(last);
    }
  }

  // Whether any reader has entries left.
  function behind() {
    for (const r of readers) if (r.cursor < entries.end) return true;
    return false;
  }

  function clear() {
    readers.clear();
    entries.drop(entries.end);
  }

  return {
    push: entries.push,
    at: entries.at,
    end: () => entries.end,
    follow,
    unfollow,
    trim,
    behind,
    clear,
    waiting: () => ({ logged: entries.end - entries.start, logBytes: entries.bytes() }),
  };
}

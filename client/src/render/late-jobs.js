// How long a chunk may wait for a worker. A mesh job's lateness is counted
// in time, not frames: at one or two frames a second a single frame is
// already long enough to fly past the chunk.
export const LATE_AFTER_MS = 100;

// Asks in the order they were made, so that each frame looks only at those
// that became late since the last, and the late ones still out.
// now(): ms.
export function createLateJobs({ now, after = LATE_AFTER_MS }) {
  // k, askedAt pairs, oldest first from `head` on.
  let asks = [];
  let head = 0;
  // Chunks whose ask is late and still out.
  const late = new Set();

  function asked(k, askedAt) {
    asks.push(k, askedAt);
  }

  // The chunks whose ask turned late since the last call and is still the
  // one out (stillOut(k, askedAt)); they stay among the late ones until
  // `done`.
  function turnedLate(stillOut) {
    const due = now() - after;
    const turned = [];
    while (head < asks.length && asks[head + 1] <= due) {
      const k = asks[head];
      if (stillOut(k, asks[head + 1]) && !late.has(k)) {
        late.add(k);
        turned.push(k);
      }
      head += 2;
    }
    if (head > 1024 && head * 2 > asks.length) {
      asks = asks.slice(head);
      head = 0;
    }
    return turned;
  }

  return { asked, turnedLate, late, done: (k) => late.delete(k) };
}

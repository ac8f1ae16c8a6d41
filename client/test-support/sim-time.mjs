// A clock and timers that move only when the test says: job workers'
// delays, the pool's looks at their silence and a page's frames all run on
// it, in time order, and a run is the same every time.
export function createSimTime() {
  let now = 0;
  let nextId = 1;
  // id -> { at, fn }, run in order of `at`, then of id.
  const due = new Map();

  const timers = {
    set(fn, ms) {
      const id = nextId++;
      due.set(id, { at: now + Math.max(0, ms), fn });
      return id;
    },
    clear: (id) => due.delete(id),
  };

  function nextDue(until) {
    let first = null;
    for (const [id, timer] of due) if (timer.at <= until && (first === null || timer.at < due.get(first).at)) first = id;
    return first;
  }

  // Moves the clock by ms, running every timer that falls due on the way,
  // also those that the running ones set.
  function advance(ms) {
    const until = now + ms;
    for (let id = nextDue(Math.max(until, now)); id !== null; id = nextDue(Math.max(until, now))) {
      const { at, fn } = due.get(id);
      due.delete(id);
      now = Math.max(now, at);
      fn();
    }
    now = Math.max(now, until);
  }

  // Work of the simulated page's own thread that took ms: the clock moves
  // on, and timers that fell due meanwhile run late.
  function spend(ms) {
    now += ms;
  }

  return { now: () => now, timers, advance, spend };
}

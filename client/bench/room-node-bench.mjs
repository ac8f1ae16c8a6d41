// Rooms over the in-memory network in Node, where delivery is as fast as a
// quick machine's. Each page keeps the block of every cell a player edited
// (its own edits at once, received ones as they come); builders rewrite a
// few thousand cells of their own over and over, so the order in which
// edits are applied decides what a cell ends as. Phases:
//   - a joiner's network out 60 s while it builds at 120/s;
//   - two of five senders stalled 60 s, all at 120/s;
//   - a stranger quiet 600 s, then all its credit at once;
//   - the host blocked 600 s (a dialog) while 4, then 8 joiners build at 120/s;
//   - joiner A's network out 20 s while it builds at 120/s; when it heals,
//     the host breaks A's newest blocks at once, and B builds meanwhile;
//   - 20 strangers sending positions within their budgets beside an honest
//     builder at 120/s.
// Prints for each: the edits each page lacks, the edited cells that differ
// from the host's, per page, the connections closed, and for the honest
// builders the slowest edit from its sending to its arrival at every page;
// for the host's blocked phases the bytes its stream held at most and the
// heap's growth then (typed arrays included). Asserts nothing.
//
//   node --expose-gc client/bench/room-node-bench.mjs
//   ROOM_NODE_BEFORE=dir     a source tree holding client/src, run the same way as
//                            a yardstick, e.g. from `git archive <commit> client/src | tar -x -C dir`
//   ROOM_NODE_QUIET=600      the stranger's and the host's seconds of silence
//   ROOM_NODE_PHASES=a,b     only the phases whose names start so
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const here = resolve(new URL('../..', import.meta.url).pathname);
const TREES = [['with the change', here], ['before it', process.env.ROOM_NODE_BEFORE]].filter(([, dir]) => dir);
const QUIET = Number(process.env.ROOM_NODE_QUIET ?? 600);
const ONLY = process.env.ROOM_NODE_PHASES?.split(',');
const FASTEST = 120;
const FRAME_MS = 50;
// Cells a builder rewrites in turn: the order of its edits and the others'
// decides every one of them.
const CELLS = 4096;
const MB = 2 ** 20;

async function load(dir) {
  const from = (path) => import(pathToFileURL(join(dir, path)).href);
  // The network double is this tree's in both runs: it is not what is measured.
  const [{ createRoom }, { fakeNetwork }, { REGISTRY }] = await Promise.all([
    from('client/src/net/room.js'), import('../test-support/fake-peerjs.mjs'), from('client/src/world/blocks.js')]);
  return { createRoom, fakeNetwork, REGISTRY };
}

// Timers run by the shared clock.
function clockTimers(clock) {
  const due = new Map();
  let next = 0;
  return {
    set: (fn, ms) => (due.set(++next, [clock.now + ms, fn]), next),
    clear: (id) => due.delete(id),
    run() {
      for (const [id, [at, fn]] of [...due]) if (at <= clock.now && due.delete(id)) fn();
    },
  };
}

const cellOf = (x, y, z) => `${x},${y},${z}`;

function room({ createRoom, fakeNetwork, REGISTRY }, joiners) {
  const network = fakeNetwork({ keepSent: false });
  const clock = { now: 0 };
  const page = (code) => {
    const form = { code, name: 'P' };
    // got: sender index -> edits received; cells: cell -> block.
    const p = { got: new Map(), cells: new Map(), timers: clockTimers(clock), made: 0, owed: 0, breaks: 0, blocked: false, slowest: 0 };
    const ui = { alert() {}, showRoom: (c) => (p.code = c), joinForm: () => form };
    const avatars = { place() {}, rename() {}, remove() {}, removeAll() {} };
    const applyEdit = ({ x, y, z, id }) => {
      p.cells.set(cellOf(x, y, z), id);
      // Builders place blocks 1 to 4; breaks (0) are the host's own, counted apart.
      const from = id === 0 ? 'breaks' : z;
      p.got.set(from, (p.got.get(from) ?? 0) + 1);
      const sentAt = builtAt.get(cellOf(x, y, z))?.get(id);
      if (sentAt !== undefined) p.slowest = Math.max(p.slowest, clock.now - sentAt);
    };
    p.room = createRoom({ peerClass: () => network.Peer, ui, avatars, applyEdit, registry: REGISTRY, clock: () => clock.now, timers: p.timers });
    return p;
  };
  // cell -> block -> when the honest builder under watch sent it
  const builtAt = new Map();
  const host = page('');
  host.room.host();
  network.flush();
  const js = Array.from({ length: joiners }, () => page(host.code));
  for (const j of js) j.room.join();
  network.flush();
  const players = [host, ...js];
  players.forEach((p, index) => (p.index = index));
  const edit = (p, x, y, z, id) => {
    p.cells.set(cellOf(x, y, z), id);
    p.room.mpBroadcast({ t: 'edit', x, y, z, id });
  };
  // rate(p): edits a second; every player also sends its position 10 times
  // a second. A blocked page neither plays nor runs its timers.
  // first(): what others do at the start of each frame; each(): after it.
  const play = (seconds, rate, each = () => {}, first = () => {}) => {
    for (let t = 0; t < seconds * 1000; t += FRAME_MS) {
      clock.now += FRAME_MS;
      first();
      for (const p of players) {
        if (p.blocked) continue;
        p.owed += (rate(p) * FRAME_MS) / 1000;
        while (p.made + 1 <= p.owed) {
          const n = p.made++;
          const x = n % CELLS;
          const id = 1 + (Math.floor(n / CELLS) % 4);
          if (p.watched) (builtAt.get(cellOf(x, 5, p.index)) ?? builtAt.set(cellOf(x, 5, p.index), new Map()).get(cellOf(x, 5, p.index))).set(id, clock.now);
          edit(p, x, 5, p.index, id);
        }
        if (t % 100 === 0) p.room.mpBroadcast({ t: 'pos', x: 0, y: 20, z: 0, name: 'P' });
      }
      for (const p of players) if (!p.blocked) p.timers.run();
      network.flush();
      each();
    }
  };
  const lacking = () => players.map((q) => players.filter((p) => p !== q)
    .reduce((sum, p) => sum + p.made - (q.got.get(p.index) ?? 0), q === host ? 0 : host.breaks - (q.got.get('breaks') ?? 0)));
  const differing = () => players.map((q) => {
    let n = 0;
    for (const [cell, id] of host.cells) if (q.cells.get(cell) !== id) n++;
    for (const cell of q.cells.keys()) if (!host.cells.has(cell)) n++;
    return n;
  });
  const closed = () => js.filter((j) => j.room.state.hostConn?.open !== true).length;
  return { network, host, joiners: js, players, play, lacking, differing, closed, edit, clock };
}

// The bytes the host's stream holds (0 for a tree without one).
function streamBytes(r) {
  const w = r.host.room.state.stream?.waiting();
  return w ? w.queuedBytes + w.logBytes : 0;
}

function heapMB() {
  globalThis.gc?.();
  const { heapUsed, arrayBuffers } = process.memoryUsage();
  return (heapUsed + arrayBuffers) / MB;
}

// The host behind a dialog for QUIET seconds while `joiners` build at the
// fastest honest rate; then everyone plays on until the backlog is through.
function hostBlocked(r, joiners) {
  const rate = (p) => (p === r.host ? 0 : FASTEST);
  // The heap of the whole process: every page's cells and the network's
  // copies in flight count too, so this bounds the host's from above.
  const before = heapMB();
  r.network.stall(r.host.room.state.peer.id);
  r.host.blocked = true;
  r.play(QUIET, rate);
  let most = 0;
  let grew = 0;
  r.network.resume(r.host.room.state.peer.id);
  r.host.blocked = false;
  r.play(20, rate, () => {
    const bytes = streamBytes(r);
    if (bytes > most) {
      most = bytes;
      grew = heapMB() - before;
    }
  });
  r.play(joiners * 60, rate, () => (most = Math.max(most, streamBytes(r))));
  r.memory = `; the host's stream held at most ${(most / MB).toFixed(1)} MB, the process's heap then ${grew.toFixed(1)} MB above the block's start`;
}

const PHASES = [
  ['a joiner\'s network out 60 s while it builds at 120/s', 2, (r) => {
    const rate = (p) => (p.index === 1 ? FASTEST : 30);
    const id = r.joiners[0].room.state.peer.id;
    r.network.stall(id);
    r.play(60, rate);
    r.network.resume(id);
    r.play(10, rate);
  }],
  ['two of five senders stalled 60 s, all at 120/s', 5, (r) => {
    const rate = (p) => (p.index === 5 ? 0 : FASTEST);
    const ids = r.joiners.slice(0, 2).map((j) => j.room.state.peer.id);
    ids.forEach((id) => r.network.stall(id));
    r.play(60, rate);
    ids.forEach((id) => r.network.resume(id));
    r.play(10, rate);
  }],
  [`a stranger quiet ${QUIET} s, then all its credit at once`, 2, (r) => {
    const rogue = new r.network.Peer();
    r.network.flush();
    const conn = rogue.connect(r.host.room.state.peer.id, { serialization: 'json' });
    r.network.flush();
    r.play(QUIET, () => 30);
    for (let i = 0; i < 200 * Math.min(QUIET, 600); i++) conn.send({ t: 'edit', x: -1 - i, y: 5, z: 99, id: 3 });
    r.play(60, () => 30);
    r.stranger = conn;
  }],
  [`the host blocked ${QUIET} s while 4 joiners build at 120/s`, 4, (r) => hostBlocked(r, 4)],
  [`the host blocked ${QUIET} s while 8 joiners build at 120/s`, 8, (r) => hostBlocked(r, 8)],
  ['A out 20 s at 120/s, the host breaking its newest blocks at once, B building', 2, (r) => {
    const [a] = r.joiners;
    const rate = (p) => (p === a ? FASTEST : p.index === 2 ? 30 : 0);
    r.network.stall(a.room.state.peer.id);
    r.play(20, rate);
    r.network.resume(a.room.state.peer.id);
    r.play(0.05, rate);
    // A's newest 20 blocks, broken at once, one a frame.
    let k = 0;
    r.play(1, rate, () => {
      if (k >= 20) return;
      r.edit(r.host, (a.made - 1 - k++) % CELLS, 5, a.index, 0);
      r.host.breaks += 1;
    });
    r.play(20, rate);
  }],
  ['20 strangers sending positions beside an honest builder at 120/s', 2, (r) => {
    const conns = Array.from({ length: 20 }, () => {
      const peer = new r.network.Peer();
      r.network.flush();
      const conn = peer.connect(r.host.room.state.peer.id, { serialization: 'json' });
      r.network.flush();
      return conn;
    });
    const [a] = r.joiners;
    a.watched = true;
    // At the strangers' message budget, 200 a second each, ahead of the builder's edits.
    r.play(60, (p) => (p === a ? FASTEST : 0), () => {}, () => {
      for (const conn of conns) for (let i = 0; i < 10; i++) if (conn.open) conn.send({ t: 'pos', x: i, y: 20, z: 0, name: 'S' });
    });
    r.watchedLate = `; the builder's slowest edit at a page ${(Math.max(...r.players.filter((p) => p !== a).map((p) => p.slowest)) / 1000).toFixed(2)} s after it was sent; strangers cut off ${conns.filter((c) => !c.open).length}`;
  }],
];

for (const [label, dir] of TREES) {
  const modules = await load(dir);
  for (const [name, joiners, run] of PHASES) {
    if (ONLY && !ONLY.some((prefix) => name.startsWith(prefix))) continue;
    const r = room(modules, joiners);
    r.play(2, () => 30);
    run(r);
    r.play(120, () => 0);
    const hostile = r.stranger ? `; the stranger's edits at each page ${r.players.map((p) => p.got.get(99) ?? 0).join(' / ')}, its connection ${r.stranger.open ? 'open' : 'closed'}` : '';
    console.log(`${label.padEnd(15)} ${name}: edits lacking per page ${r.lacking().join(' / ')}; edited cells differing from the host's ${r.differing().join(' / ')}; honest connections closed ${r.closed()}${hostile}${r.memory ?? ''}${r.watchedLate ?? ''}`);
  }
}

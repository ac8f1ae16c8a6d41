// Rooms over the in-memory network in Node, over links of a few Mbit/s
// whose pages take time per message (and, when asked, over the network that
// delivers at once). Each page keeps the block of every cell a player edited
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
//     builder at 120/s;
//   - a hostile joiner sending 16 kB messages of a kind nobody knows, 200 a
//     second (as far as its link takes them), while 3 honest joiners build
//     at 120/s;
//   - a late joiner: three players make 10,000 edits (new cells, cells
//     edited again, breaks), then a new joiner comes in and its world runs.
// Prints for each, per network: the edits each page lacks, the edited cells
// that differ from the host's, per page, the connections closed, and how
// late honest edits were at the last page to get them (the share within
// 2 s, the 99th percentile, the slowest, and those that never got to every
// page); for the host's blocked phases the bytes its stream held at most and
// the heap's growth then (typed arrays included), for the hostile joiner the
// heap's growth, for the late joiner the cells it still lacks and the time
// it took to catch up. Asserts nothing.
//
//   node --expose-gc client/bench/room-node-bench.mjs
//   ROOM_NODE_BEFORE=dir     a source tree holding client/src, run the same way as
//                            a yardstick, e.g. from `git archive <commit> client/src | tar -x -C dir`
//   ROOM_NODE_LINKS=10,2     the links, in Mbit/s each way, or `instant` for the
//                            network that delivers at once
//   ROOM_NODE_COST_MS=0.3    a page's time per message it handles, on links
//   ROOM_NODE_QUIET=600      the stranger's and the host's seconds of silence
//   ROOM_NODE_LATE_EDITS=10000, ROOM_NODE_LATE_RATE=40 (edits a second each of
//                            the three), ROOM_NODE_LATE_WAIT=120 (seconds the late
//                            joiner is watched)
//   ROOM_NODE_PHASES=a,b     only the phases whose names start so
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const here = resolve(new URL('../..', import.meta.url).pathname);
const TREES = [['with the change', here], ['before it', process.env.ROOM_NODE_BEFORE]].filter(([, dir]) => dir);
const env = (name, fallback) => Number(process.env[name] ?? fallback);
const QUIET = env('ROOM_NODE_QUIET', 600);
const COST_MS = env('ROOM_NODE_COST_MS', 0.3);
const LATE_EDITS = env('ROOM_NODE_LATE_EDITS', 10_000);
const LATE_RATE = env('ROOM_NODE_LATE_RATE', 40);
const LATE_WAIT = env('ROOM_NODE_LATE_WAIT', 120);
const ONLY = process.env.ROOM_NODE_PHASES?.split(',');
const FASTEST = 120;
const FRAME_MS = 50;
// Cells a builder rewrites in turn: the order of its edits and the others'
// decides every one of them.
const CELLS = 4096;
const MB = 2 ** 20;
// The time within which every honest edit should be at every page.
const GOAL_MS = 2000;
// Edits a builder's sending times are kept for: more than its 120/s make in
// the longest phase.
const TRACKED = 2 ** 18;

// { label, options } of each network: a link's rate each way, and each
// page's time per message; PeerJS's limit on JSON messages holds there.
const NETWORKS = (process.env.ROOM_NODE_LINKS ?? '10,2').split(',').map((link) => link.trim()).map((link) => (link === 'instant'
  ? { label: 'at once', options: {} }
  : { label: `${link} Mbit/s, ${COST_MS} ms a message`, options: { linkBitsPerSecond: Number(link) * 1e6, receiveCostMs: COST_MS, jsonSizeLimit: true } }));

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

// How late honest edits got to the last page that gets them, in bins of 10 ms.
function lateness() {
  const bins = new Uint32Array(100_000);
  const l = { count: 0, within: 0, slowest: 0 };
  l.add = (ms) => {
    bins[Math.min(bins.length - 1, Math.floor(ms / 10))] += 1;
    l.count += 1;
    if (ms <= GOAL_MS) l.within += 1;
    l.slowest = Math.max(l.slowest, ms);
  };
  l.percentile = (share) => {
    let seen = 0;
    for (let i = 0; i < bins.length; i++) if ((seen += bins[i]) >= share * l.count) return Math.min((i + 1) * 10, l.slowest);
    return 0;
  };
  return l;
}

function room({ createRoom, fakeNetwork, REGISTRY }, joiners, { options }) {
  const clock = { now: 0 };
  const timed = options.linkBitsPerSecond !== undefined;
  const network = fakeNetwork({ keepSent: false, ...(timed ? { clock } : {}), ...options });
  const late = lateness();
  const r = { network, clock, timed, late, tracking: true };
  const page = (code) => {
    const form = { code, name: 'P' };
    // got: sender index -> edits received; cells: cell -> block; sentAt: when
    // its k-th edit was sent, reached: at how many other pages it is.
    const p = {
      got: new Map(), cells: new Map(), timers: clockTimers(clock), made: 0, owed: 0, breaks: 0, blocked: false,
      sentAt: new Float64Array(TRACKED), reached: new Uint8Array(TRACKED), tracked: 0,
    };
    const ui = { alert() {}, showRoom: (c) => (p.code = c), joinForm: () => form };
    const avatars = { place() {}, rename() {}, remove() {}, removeAll() {} };
    const applyEdit = ({ x, y, z, id }) => {
      p.cells.set(cellOf(x, y, z), id);
      if (!r.tracking) return;
      // Builders place blocks 1 to 4; breaks (0) are the host's own, counted apart.
      const from = id === 0 ? 'breaks' : z;
      const k = p.got.get(from) ?? 0;
      p.got.set(from, k + 1);
      // A builder's edits reach each other page in the order it made them
      // (its own come back to it only where another's raced them).
      const builder = id === 0 ? undefined : r.players[z];
      if (builder && builder !== p && k < builder.tracked && ++builder.reached[k] === r.watching - 1) late.add(clock.now - builder.sentAt[k]);
    };
    p.room = createRoom({ peerClass: () => network.Peer, ui, avatars, applyEdit, registry: REGISTRY, clock: () => clock.now, timers: p.timers });
    return p;
  };
  const host = page('');
  host.room.host();
  network.flush();
  const js = Array.from({ length: joiners }, () => page(host.code));
  for (const j of js) j.room.join();
  network.flush();
  const players = [host, ...js];
  players.forEach((p, index) => (p.index = index));
  // The pages whose honest edits are followed: those there from the start.
  r.watching = players.length;
  const edit = (p, x, y, z, id) => {
    p.cells.set(cellOf(x, y, z), id);
    p.room.mpBroadcast({ t: 'edit', x, y, z, id });
  };
  const build = (p, n) => {
    if (r.tracking && p.tracked < TRACKED) p.sentAt[p.tracked++] = clock.now;
    edit(p, n % CELLS, 5, p.index, 1 + (Math.floor(n / CELLS) % 4));
  };
  // rate(p): edits a second, make(p, n) makes p's n-th; every player also
  // sends its position 10 times a second. A blocked page neither plays nor
  // runs its timers. first(): what others do at the start of each frame;
  // each(): after it. On links a frame's work happens at its start and the
  // network runs on to the next.
  const play = (seconds, { rate = () => 0, each = () => {}, first = () => {}, make = build } = {}) => {
    for (let t = 0; t < seconds * 1000; t += FRAME_MS) {
      if (!timed) clock.now += FRAME_MS;
      first();
      for (const p of players) {
        if (p.blocked) continue;
        p.owed += (rate(p) * FRAME_MS) / 1000;
        while (p.made + 1 <= p.owed) make(p, p.made++);
        if (t % 100 === 0) p.room.mpBroadcast({ t: 'pos', x: 0, y: 20, z: 0, name: 'P' });
      }
      for (const p of players) if (!p.blocked) p.timers.run();
      if (timed) network.run(clock.now + FRAME_MS);
      else network.flush();
      each();
    }
  };
  const lacking = () => players.slice(0, r.watching).map((q) => players.slice(0, r.watching).filter((p) => p !== q)
    .reduce((sum, p) => sum + p.made - (q.got.get(p.index) ?? 0), q === host ? 0 : host.breaks - (q.got.get('breaks') ?? 0)));
  // unedited: the block a page holds where it never got an edit (unknown,
  // unless the cells lie where nothing else is).
  const differingAt = (q, unedited) => {
    let n = 0;
    for (const [cell, id] of host.cells) if ((q.cells.get(cell) ?? unedited) !== id) n++;
    for (const [cell, id] of q.cells) if (!host.cells.has(cell) && id !== unedited) n++;
    return n;
  };
  const differing = () => players.map((q) => differingAt(q));
  const closed = () => js.filter((j) => j.room.state.hostConn?.open !== true).length;
  const idOf = (p) => p.room.state.peer.id;
  // A peer outside the room, connected to its host.
  const stranger = () => {
    const peer = new network.Peer();
    network.flush();
    const conn = peer.connect(idOf(host), { serialization: 'json' });
    network.flush();
    return conn;
  };
  // A joiner who comes in now, its connection open.
  const addJoiner = () => {
    const j = page(host.code);
    j.room.join();
    network.flush();
    j.index = players.length;
    js.push(j);
    players.push(j);
    return j;
  };
  const madeByAll = () => players.slice(0, r.watching).reduce((sum, p) => sum + Math.min(p.tracked, p.made), 0);
  return Object.assign(r, { host, joiners: js, players, play, lacking, differing, differingAt, closed, edit, idOf, stranger, addJoiner, madeByAll });
}

// The bytes the host's stream holds (0 for a tree without one).
function streamBytes(r) {
  const w = r.host.room.state.stream?.waiting?.();
  return w ? (w.queuedBytes ?? 0) + (w.logBytes ?? 0) : 0;
}

function heapMB() {
  globalThis.gc?.();
  const { heapUsed, arrayBuffers } = process.memoryUsage();
  return (heapUsed + arrayBuffers) / MB;
}

// A page behind a dialog: on links it takes nothing while its connections
// run on; at once, the network stands still instead.
function block(r, p) {
  if (r.timed) r.network.block(r.idOf(p));
  else r.network.stall(r.idOf(p));
  p.blocked = true;
}

function unblock(r, p) {
  if (r.timed) r.network.unblock(r.idOf(p));
  else r.network.resume(r.idOf(p));
  p.blocked = false;
}

// The host behind a dialog for QUIET seconds while `joiners` build at the
// fastest honest rate; then everyone plays on until the backlog is through.
function hostBlocked(r, joiners) {
  const rate = (p) => (p === r.host ? 0 : FASTEST);
  // The heap of the whole process: every page's cells and the network's
  // copies in flight count too, so this bounds the host's from above.
  const before = heapMB();
  block(r, r.host);
  r.play(QUIET, { rate });
  let most = 0;
  let grew = 0;
  unblock(r, r.host);
  r.play(20, { rate, each: () => {
    const bytes = streamBytes(r);
    if (bytes > most) {
      most = bytes;
      grew = heapMB() - before;
    }
  } });
  r.play(joiners * 60, { rate, each: () => (most = Math.max(most, streamBytes(r))) });
  return `; the host's stream held at most ${(most / MB).toFixed(1)} MB, the process's heap then ${grew.toFixed(1)} MB above the block's start`;
}

// The late-joiner phase's edits, the same every run: player k % 3 makes edit
// k; 60 % put a block into a new cell, 25 % into a cell already edited (by
// anyone: edits of one cell race), 15 % break one. The cells lie in one layer
// high in the air, where a cell nobody edited holds air (0).
function lateEdits(count) {
  let seed = 0x2545f491;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 2 ** 32;
  };
  const cells = [];
  const byPlayer = [[], [], []];
  for (let k = 0; k < count; k++) {
    const r = random();
    let cell;
    let id = 1 + (k % 4);
    if (cells.length === 0 || r < 0.6) {
      cell = [cells.length % 180, 31, Math.floor(cells.length / 180)];
      cells.push(cell);
    } else {
      cell = cells[Math.floor(random() * cells.length)];
      if (r >= 0.85) id = 0;
    }
    byPlayer[k % 3].push([...cell, id]);
  }
  return { byPlayer, cells };
}

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

const PHASES = [
  ['a joiner\'s network out 60 s while it builds at 120/s', 2, (r) => {
    const rate = (p) => (p.index === 1 ? FASTEST : 30);
    const id = r.idOf(r.joiners[0]);
    r.network.stall(id);
    r.play(60, { rate });
    r.network.resume(id);
    r.play(10, { rate });
  }],
  ['two of five senders stalled 60 s, all at 120/s', 5, (r) => {
    const rate = (p) => (p.index === 5 ? 0 : FASTEST);
    const ids = r.joiners.slice(0, 2).map(r.idOf);
    ids.forEach((id) => r.network.stall(id));
    r.play(60, { rate });
    ids.forEach((id) => r.network.resume(id));
    r.play(10, { rate });
  }],
  [`a stranger quiet ${QUIET} s, then all its credit at once`, 2, (r) => {
    const conn = r.stranger();
    r.play(QUIET, { rate: () => 30 });
    for (let i = 0; i < 200 * Math.min(QUIET, 600); i++) conn.send({ t: 'edit', x: -1 - i, y: 5, z: 99, id: 3 });
    r.play(60, { rate: () => 30 });
    return () => `; the stranger's edits at each page ${r.players.map((p) => p.got.get(99) ?? 0).join(' / ')}, its connection ${conn.open ? 'open' : 'closed'}`;
  }],
  [`the host blocked ${QUIET} s while 4 joiners build at 120/s`, 4, (r) => hostBlocked(r, 4)],
  [`the host blocked ${QUIET} s while 8 joiners build at 120/s`, 8, (r) => hostBlocked(r, 8)],
  ['A out 20 s at 120/s, the host breaking its newest blocks at once, B building', 2, (r) => {
    const [a] = r.joiners;
    const rate = (p) => (p === a ? FASTEST : p.index === 2 ? 30 : 0);
    r.network.stall(r.idOf(a));
    r.play(20, { rate });
    r.network.resume(r.idOf(a));
    r.play(0.05, { rate });
    // A's newest 20 blocks, broken at once, one a frame.
    let k = 0;
    r.play(1, { rate, each: () => {
      if (k >= 20) return;
      r.edit(r.host, (a.made - 1 - k++) % CELLS, 5, a.index, 0);
      r.host.breaks += 1;
    } });
    r.play(20, { rate });
  }],
  ['20 strangers sending positions beside an honest builder at 120/s', 2, (r) => {
    const conns = Array.from({ length: 20 }, () => r.stranger());
    const [a] = r.joiners;
    // At the strangers' message budget, 200 a second each, ahead of the builder's edits.
    r.play(60, { rate: (p) => (p === a ? FASTEST : 0), first: () => {
      for (const conn of conns) for (let i = 0; i < 10; i++) if (conn.open) conn.send({ t: 'pos', x: i, y: 20, z: 0, name: 'S' });
    } });
    return `; strangers cut off ${conns.filter((c) => !c.open).length}`;
  }],
  ['a hostile joiner sending 16 kB of a kind nobody knows 200 times a second, 3 honest joiners building at 120/s', 3, (r) => {
    const conn = r.stranger();
    const pad = 'x'.repeat(16_000);
    const before = heapMB();
    let sent = 0;
    let grew = 0;
    let unsent = 0;
    let frame = 0;
    // It sends what its link takes: past 8 MiB in its channel PeerJS would
    // hold the rest in its own page, which costs nobody else.
    r.play(60, {
      rate: (p) => (p === r.host ? 0 : FASTEST),
      first: () => {
        for (let i = 0; i < 10; i++) {
          if (!conn.open || conn.bufferSize > 0) break;
          conn.send({ t: 'zz', pad });
          sent += 1;
        }
      },
      // Every 10 s: the heap counts the hostile's own unsent messages too.
      each: () => {
        if (++frame % 200 !== 0) return;
        unsent = Math.max(unsent, conn.dataChannel?.bufferedAmount ?? 0);
        grew = Math.max(grew, heapMB() - before);
      },
    });
    return `; the hostile's messages sent ${sent} (${(sent / 60).toFixed(0)} a second), its connection ${conn.open ? 'open' : 'closed'}; the process's heap at most ${grew.toFixed(1)} MB above the start, which holds the hostile's own unsent bytes, at most ${(unsent / MB).toFixed(1)} MB`;
  }],
  [`a late joiner after ${LATE_EDITS} edits by three players`, 2, (r) => {
    r.tracking = false;
    const { byPlayer, cells } = lateEdits(LATE_EDITS);
    const make = (p, n) => {
      const e = byPlayer[p.index]?.[n];
      if (e) r.edit(p, ...e);
    };
    r.play(Math.ceil(LATE_EDITS / 3 / LATE_RATE) + 1, { rate: (p) => (p.index < 3 ? LATE_RATE : 0), make });
    r.play(10);
    const agreed = r.differing().slice(1, 3).join(' / ');
    const joiner = r.addJoiner();
    // Its world runs: it says where it stands.
    const start = r.clock.now;
    joiner.room.mpBroadcast({ t: 'pos', x: 0, y: 20, z: 0, name: 'P' });
    let caught = null;
    r.play(LATE_WAIT, { each: () => {
      if (caught === null && r.differingAt(joiner, 0) === 0) caught = r.clock.now;
    } });
    const caughtUp = caught === null ? `not caught up within ${LATE_WAIT} s` : `caught up ${seconds(caught - start)} after its first position`;
    return `; the three pages differing from the host's before it came ${agreed}; the late joiner: ${r.differingAt(joiner, 0)} of ${cells.length} edited cells differ from the host's after ${LATE_WAIT} s, ${caughtUp}`;
  }],
];

// The honest edits: how many got to every page within the goal, how late
// they got there, and how many never did.
function latenessLine(r) {
  const { late } = r;
  const made = r.madeByAll();
  if (made === 0) return '';
  const never = made - late.count;
  return `; honest edits at every page within ${GOAL_MS / 1000} s: ${((100 * late.within) / made).toFixed(1)} %` +
    ` (99th percentile ${seconds(late.percentile(0.99))}, slowest ${seconds(late.slowest)}${never > 0 ? `, ${never} never` : ''})`;
}

for (const [label, dir] of TREES) {
  const modules = await load(dir);
  for (const net of NETWORKS) {
    for (const [name, joiners, run] of PHASES) {
      if (ONLY && !ONLY.some((prefix) => name.startsWith(prefix))) continue;
      const r = room(modules, joiners, net);
      r.play(2, { rate: () => 30 });
      const extra = run(r) ?? '';
      r.play(120);
      const figures = typeof extra === 'function' ? extra() : extra;
      // Without the builders' own cells, edits are not counted per sender.
      const counts = r.tracking
        ? `edits lacking per page ${r.lacking().join(' / ')}; edited cells differing from the host's ${r.differing().join(' / ')}`
        : `edited cells differing from the host's ${r.players.map((q) => r.differingAt(q, 0)).join(' / ')}`;
      console.log(`${label} | ${net.label} | ${name}: ${counts}; honest connections closed ${r.closed()}${r.tracking ? latenessLine(r) : ''}${figures}`);
    }
  }
}

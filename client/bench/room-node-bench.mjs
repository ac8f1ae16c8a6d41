// Rooms over the in-memory network in Node, where delivery is as fast as a
// quick machine's: a joiner's 60 s outage while it builds at the fastest
// honest rate, two of five senders behind stalled connections, and a stranger
// who keeps quiet for 600 s and then sends all its credit at once while two
// honest joiners build. Prints the honest edits each page lacks and whether
// every honest connection was kept; asserts nothing.
//
//   node client/bench/room-node-bench.mjs
//   ROOM_NODE_BEFORE=dir   a source tree holding client/src, run the same way as
//                          a yardstick, e.g. from `git archive <commit> client/src | tar -x -C dir`
//   ROOM_NODE_QUIET=600    the stranger's seconds of quiet
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const here = resolve(new URL('../..', import.meta.url).pathname);
const TREES = [['with the mends', here], ['before them', process.env.ROOM_NODE_BEFORE]].filter(([, dir]) => dir);
const QUIET = Number(process.env.ROOM_NODE_QUIET ?? 600);
const FASTEST = 120;
const FRAME_MS = 50;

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

function room({ createRoom, fakeNetwork, REGISTRY }, joiners) {
  const network = fakeNetwork();
  const clock = { now: 0 };
  const page = (code) => {
    const form = { code, name: 'P' };
    const p = { edits: [], timers: clockTimers(clock), made: 0, owed: 0 };
    const ui = { alert() {}, showRoom: (c) => (p.code = c), joinForm: () => form };
    const avatars = { place() {}, rename() {}, remove() {}, removeAll() {} };
    p.room = createRoom({ peerClass: () => network.Peer, ui, avatars, applyEdit: (m) => p.edits.push(m), registry: REGISTRY,
      clock: () => clock.now, timers: p.timers });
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
  const play = (seconds, rate) => {
    for (let t = 0; t < seconds * 1000; t += FRAME_MS) {
      clock.now += FRAME_MS;
      for (const p of players) {
        p.owed += (rate(p) * FRAME_MS) / 1000;
        while (p.made + 1 <= p.owed) p.room.mpBroadcast({ t: 'edit', x: p.made++, y: 5, z: p.index, id: 3 });
        if (t % 100 === 0) p.room.mpBroadcast({ t: 'pos', x: 0, y: 20, z: 0, name: 'P' });
      }
      for (const p of players) p.timers.run();
      network.flush();
    }
  };
  const lacking = () => players.map((q) => players.filter((p) => p !== q)
    .reduce((sum, p) => sum + p.made - q.edits.filter((e) => e.z === p.index).length, 0));
  const kept = () => host.room.state.peers.size >= joiners && js.every((j) => j.room.state.hostConn?.open === true);
  return { network, host, joiners: js, play, lacking, kept };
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
];

for (const [label, dir] of TREES) {
  const modules = await load(dir);
  for (const [name, joiners, run] of PHASES) {
    const r = room(modules, joiners);
    r.play(2, () => 30);
    run(r);
    r.play(120, () => 0);
    const hostile = r.stranger ? `; the stranger's edits at each page ${[r.host, ...r.joiners].map((p) => p.edits.filter((e) => e.z === 99).length).join(' / ')}, its connection ${r.stranger.open ? 'open' : 'closed'}` : '';
    console.log(`${label.padEnd(15)} ${name.padEnd(52)} honest edits lacking per page ${r.lacking().join(' / ')}; every honest connection ${r.kept() ? 'kept' : 'NOT kept'}${hostile}`);
  }
}

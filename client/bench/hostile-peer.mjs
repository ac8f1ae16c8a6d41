// A hostile peer for the room benchmarks, run inside a page of its own.

// In the hostile page: a peer that floods one connection. role "joiner"
// connects to hostId; role "host" registers hostId and floods whoever joins.
// window.flood.kind picks what is sent (null: nothing), at `rate` a second,
// holding back while the channel's send buffer is full.
export function hostilePeer({ role, hostId, rate }) {
  const big = 'n'.repeat(16_384);
  const makers = {
    pos: (i) => ({ t: 'pos', x: 8 + (i % 7), y: 25, z: 8, name: 'rogue' }),
    names: (i) => (i % 2 ? { t: 'name', name: big } : { t: 'pos', x: 8, y: 25, z: 8, name: big }),
    edits: (i) => ({ t: 'edit', x: 1_000_000 + 16 * i, y: 5 + (i % 20), z: 0, id: 3 }),
  };
  const flood = { kind: null, sent: 0, held: 0, conn: null, id: null, closed: 0 };
  window.flood = flood;
  let i = 0;
  let start = 0;
  let done = 0;
  const tick = () => {
    const { conn } = flood;
    if (!conn?.open || !flood.kind) return;
    const due = Math.floor(((performance.now() - start) * rate) / 1000);
    while (done < due) {
      done += 1;
      if ((conn.dataChannel?.bufferedAmount ?? 0) > 8 * 2 ** 20) {
        flood.held += 1;
        continue;
      }
      conn.send(makers[flood.kind](i++));
      flood.sent += 1;
    }
  };
  flood.begin = (kind) => {
    flood.kind = kind;
    flood.sent = 0;
    flood.held = 0;
    start = performance.now();
    done = 0;
  };
  setInterval(tick, 10);
  return new Promise((opened, fail) => {
    const peer = role === 'host' ? new window.Peer(hostId) : new window.Peer();
    peer.on('error', (e) => fail(new Error(e.type)));
    peer.on('open', (id) => {
      flood.id = id;
      if (role === 'host') {
        peer.on('connection', (conn) => {
          flood.conn = conn;
          conn.on('close', () => (flood.closed += 1));
          conn.on('open', () => conn.send({ t: 'hello' }));
        });
        opened(id);
      } else {
        // Cut off, it comes back a second later, as a persistent attacker would.
        const connect = () => {
          const conn = peer.connect(hostId, { serialization: 'json' });
          conn.on('open', () => {
            conn.send({ t: 'hello', nick: 'rogue', id: '66666' });
            flood.conn = conn;
            opened(id);
          });
          conn.on('close', () => {
            flood.closed += 1;
            setTimeout(connect, 1000);
          });
        };
        connect();
      }
    });
  });
}

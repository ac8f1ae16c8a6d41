// An in-memory stand-in for PeerJS and its signalling service, for Node tests:
// peers register ids, connect, and deliver JSON copies of what is sent. Events
// wait in a queue until flush(), as the real ones arrive between frames.
// stall(id) holds what the peer's connections carry, both ways, until
// resume(id) hands it over in order: a network outage of that peer.
class Emitter {
  handlers = {};
  on(event, handler) {
    (this.handlers[event] ??= []).push(handler);
  }
  emit(event, ...args) {
    for (const handler of this.handlers[event] ?? []) handler(...args);
  }
}

// keepSent: each connection keeps what it sent in `sent` (tests read it;
// a benchmark measuring the heap does not want it).
export function fakeNetwork({ keepSent = true } = {}) {
  const registered = new Map();
  const queue = [];
  // peer id → the deliveries its outage holds
  const stalled = new Map();
  let nextId = 0;
  const later = (event) => queue.push(event);

  class Conn extends Emitter {
    open = false;
    sent = [];
    constructor(peer, options) {
      super();
      this.peer = peer;
      this.options = options;
    }
    send(message) {
      if (!this.open) throw new Error('sent before open');
      if (keepSent) this.sent.push(message);
      const copy = JSON.parse(JSON.stringify(message));
      // What was on its way arrives even where the connection has since
      // been closed, as a data channel's queued messages do.
      const deliver = () => this.other.emit('data', copy);
      const held = stalled.get(this.peer) ?? stalled.get(this.other.peer);
      if (held) held.push(deliver);
      else later(deliver);
    }
    close() {
      for (const end of [this, this.other]) {
        if (!end.open) continue;
        end.open = false;
        later(() => end.emit('close'));
      }
    }
  }

  class Peer extends Emitter {
    conns = [];
    constructor(id) {
      super();
      this.id = id ?? `joiner-${++nextId}`;
      // The signalling socket: a "LEAVE" is handed on to its peer, which
      // closes its connections with this one, as PeerJS does.
      this.socket = {
        sent: [],
        send: (message) => {
          this.socket.sent.push(message);
          if (message?.type !== 'LEAVE') return;
          later(() => {
            for (const conn of registered.get(message.dst)?.conns ?? []) if (conn.peer === this.id) conn.close();
          });
        },
      };
      if (registered.has(this.id)) {
        later(() => this.emit('error', { type: 'unavailable-id' }));
        return;
      }
      registered.set(this.id, this);
      later(() => this.emit('open', this.id));
    }
    connect(id, options) {
      const local = new Conn(id, options);
      later(() => {
        const host = registered.get(id);
        if (!host) return this.emit('error', { type: 'peer-unavailable' });
        const remote = new Conn(this.id, options);
        local.other = remote;
        remote.other = local;
        this.conns.push(local);
        host.conns.push(remote);
        host.emit('connection', remote);
        local.open = remote.open = true;
        remote.emit('open');
        local.emit('open');
      });
      return local;
    }
    destroy() {
      if (registered.get(this.id) === this) registered.delete(this.id);
      for (const conn of this.conns) conn.close();
    }
  }

  return {
    Peer,
    // Delivers in order, also what the deliveries send meanwhile.
    flush() {
      for (let i = 0; i < queue.length; i++) queue[i]();
      queue.length = 0;
    },
    stall(id) {
      if (!stalled.has(id)) stalled.set(id, []);
    },
    resume(id) {
      for (const deliver of stalled.get(id) ?? []) queue.push(deliver);
      stalled.delete(id);
    },
  };
}

// An in-memory stand-in for PeerJS 1.5.2 and its signalling service, for Node
// tests and benchmarks: peers register ids, connect, and deliver JSON copies
// of what is sent, ordered and reliable, as the room opens its connections.
//
// Two ways to run it:
// - at once (no clock): events wait in a queue until flush(), as the real
//   ones arrive between frames; links are infinitely fast and pages take
//   no time.
// - on a clock ({ now } in ms): each direction of a connection sends at a
//   rate, behind the channel's send buffer, and each page takes time per
//   message it handles. run(untilMs) moves everything along up to then,
//   setting clock.now to each event's time as it happens, so that what a page
//   does on a message it does at that time.
// stall(id) stops what the peer's connections carry, both ways, until
// resume(id) (a network outage of that peer); block(id) keeps a page from
// taking anything until unblock(id) (a dialog), while its links run on.

// What PeerJS 1.5.2 does, from its source (lib/dataconnection/...):
export const PEERJS = Object.freeze({
  // Json.ts: a message whose UTF-8 JSON is util.chunkedMTU (16,300) bytes or
  // more is not sent; the connection emits an 'error' of type
  // 'message-too-big' and stays open. Only the binary serializations chunk.
  // The receiving side takes whatever size the channel delivers.
  jsonMessageBytes: 16_300,
  // BufferedConnection.ts: while the channel holds more than 8 MiB unsent,
  // messages wait in PeerJS's own buffer (bufferSize counts messages, not
  // bytes), tried again 50 ms later; close() drops them.
  channelBytes: 8 * 2 ** 20,
  retryMs: 50,
});

// What Chromium's RTCDataChannel does (measured on Chromium 156): the SDP
// says a=max-message-size:262144, and send() of a larger message throws a
// TypeError; a send() that would take bufferedAmount past 16 MiB throws an
// OperationError (PeerJS then closes the connection). Both leave the channel
// open. Through PeerJS neither happens: it refuses large JSON first and stops
// at 8 MiB; a peer that writes to the channel itself meets them.
export const CHANNEL = Object.freeze({
  maxMessageBytes: 262_144,
  bufferBytes: 16 * 2 ** 20,
});

class Emitter {
  handlers = {};
  on(event, handler) {
    (this.handlers[event] ??= []).push(handler);
  }
  emit(event, ...args) {
    for (const handler of this.handlers[event] ?? []) handler(...args);
  }
}

// A queue that hands out its items in order without copying the rest.
function fifo() {
  let items = [];
  let head = 0;
  return {
    get size() {
      return items.length - head;
    },
    push: (item) => items.push(item),
    peek: () => items[head],
    shift() {
      const item = items[head];
      items[head++] = undefined;
      if (head > 1024 && head * 2 > items.length) {
        items = items.slice(head);
        head = 0;
      }
      return item;
    },
    clear() {
      items = [];
      head = 0;
    },
  };
}

// Events by time, and in the order they were set within one time.
function eventQueue() {
  const heap = [];
  let count = 0;
  const before = (a, b) => a.time < b.time || (a.time === b.time && a.seq < b.seq);
  function at(time, run) {
    const event = { time, seq: count++, run };
    let i = heap.push(event) - 1;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (!before(event, heap[parent])) break;
      heap[i] = heap[parent];
      i = parent;
    }
    heap[i] = event;
  }
  // The earliest event due by `until`, taken off the queue, or null.
  function due(until) {
    const first = heap[0];
    if (!first || first.time > until) return null;
    const last = heap.pop();
    if (heap.length > 0) {
      let i = 0;
      for (;;) {
        const left = 2 * i + 1;
        if (left >= heap.length) break;
        const child = left + 1 < heap.length && before(heap[left + 1], heap[left]) ? left + 1 : left;
        if (!before(heap[child], last)) break;
        heap[i] = heap[child];
        i = child;
      }
      heap[i] = last;
    }
    return first;
  }
  return { at, due };
}

const peerError = (type, text) => Object.assign(new Error(text), { type });
const operationError = (text) => Object.assign(new Error(text), { name: 'OperationError' });

// keepSent: each connection keeps what it sent in `sent` (tests read it;
// a benchmark measuring the heap does not want it).
// clock: { now } in ms, to run on it; without one the network runs at once.
// linkBitsPerSecond: each direction of a connection; latencyMs: from the
// end of a message's sending to its arrival; receiveCostMs: a page's time
// per message it handles. configure(id, ...) sets the last two and the rate
// per peer; a direction runs at the lower rate of its two ends.
// jsonSizeLimit: PeerJS refuses large JSON messages (off by default: tests
// send such messages as a peer would that writes to its channel itself).
export function fakeNetwork({
  keepSent = true, clock = null, linkBitsPerSecond = Infinity, latencyMs = 0, receiveCostMs = 0, jsonSizeLimit = false,
} = {}) {
  const timed = clock !== null;
  const defaults = { linkBitsPerSecond, receiveCostMs };
  const needsClock = (settings) => !timed && (settings.linkBitsPerSecond !== Infinity || settings.receiveCostMs > 0);
  if (needsClock(defaults) || (!timed && latencyMs > 0)) throw new TypeError('link rates, latency and receive costs need a clock');
  const events = eventQueue();
  const now = () => (timed ? clock.now : 0);
  const later = (run) => events.at(now(), run);
  const registered = new Map();
  // peer id -> its own link rate and receive cost
  const settings = new Map();
  const setting = (id, key) => settings.get(id)?.[key] ?? defaults[key];
  const stalled = new Set();
  const links = new Set();
  let nextId = 0;

  // One direction of a connection: the channel's send buffer, then the wire.
  class Link {
    queue = fifo();
    bufferedAmount = 0;
    // The message on the wire: { bytes, text, leftMs, since }.
    sending = null;
    // Numbers the wire's event, so that a stall can void it.
    turn = 0;
    paused = false;
    // What arrived while the link was out, and PeerJS's retries that wait
    // for it to come back (at once, nothing else frees the buffer).
    held = [];
    afterOutage = [];
    constructor(from, to) {
      this.from = from;
      this.to = to;
      links.add(this);
      this.refresh();
    }
    get rate() {
      return Math.min(setting(this.from.page.id, 'linkBitsPerSecond'), setting(this.to.page.id, 'linkBitsPerSecond'));
    }
    // RTCDataChannel.send of `bytes` of JSON text.
    send(text, bytes) {
      if (bytes > CHANNEL.maxMessageBytes) throw new TypeError('Trying to send message larger than max-message-size');
      if (this.bufferedAmount + bytes > CHANNEL.bufferBytes) throw operationError('RTCDataChannel send queue is full');
      this.queue.push({ bytes, text });
      this.bufferedAmount += bytes;
      this.next();
    }
    next() {
      if (this.paused || this.sending || this.queue.size === 0) return;
      if (this.rate === Infinity) {
        while (this.queue.size > 0) this.sent(this.queue.shift());
        return;
      }
      const message = this.queue.shift();
      message.leftMs = (message.bytes * 8000) / this.rate;
      this.sending = message;
      this.wire();
    }
    wire() {
      const message = this.sending;
      message.since = now();
      const turn = ++this.turn;
      events.at(now() + message.leftMs, () => {
        if (turn !== this.turn) return;
        this.sending = null;
        this.sent(message);
        this.next();
      });
    }
    // Off the wire: the bytes leave the buffer and travel.
    sent({ bytes, text }) {
      this.bufferedAmount -= bytes;
      if (!timed) later(() => this.to.page.take(this.to, text));
      else if (latencyMs === 0) this.to.page.take(this.to, text);
      else events.at(now() + latencyMs, () => (this.paused ? this.held.push(text) : this.to.page.take(this.to, text)));
    }
    refresh() {
      const out = stalled.has(this.from.page.id) || stalled.has(this.to.page.id);
      if (out && !this.paused) this.pause();
      else if (!out && this.paused) this.go();
    }
    pause() {
      this.paused = true;
      if (!this.sending) return;
      this.sending.leftMs -= now() - this.sending.since;
      this.turn += 1;
    }
    go() {
      this.paused = false;
      for (const text of this.held) later(() => this.to.page.take(this.to, text));
      this.held = [];
      if (this.sending) this.wire();
      else this.next();
      for (const retry of this.afterOutage) later(retry);
      this.afterOutage = [];
    }
  }

  class Conn extends Emitter {
    open = false;
    closed = false;
    sent = [];
    // PeerJS's own send buffer, and whether it is waiting to retry.
    waiting = fifo();
    buffering = false;
    constructor(page, peer, options) {
      super();
      this.page = page;
      this.peer = peer;
      this.options = options;
    }
    get bufferSize() {
      return this.waiting.size;
    }
    connectTo(other) {
      this.other = other;
      this.link = new Link(this, other);
      const link = this.link;
      const conn = this;
      // The channel itself: a peer that writes to it skips PeerJS's checks.
      this.dataChannel = {
        get bufferedAmount() {
          return link.bufferedAmount;
        },
        send(text) {
          if (!conn.open) throw operationError('RTCDataChannel.readyState is not \'open\'');
          link.send(text, Buffer.byteLength(text));
        },
      };
    }
    send(message) {
      if (!this.open) throw new Error('sent before open');
      // A value JSON cannot write goes as no text at all, as PeerJS's encoder makes it.
      const text = JSON.stringify(message) ?? '';
      const bytes = Buffer.byteLength(text);
      if (jsonSizeLimit && bytes >= PEERJS.jsonMessageBytes) {
        this.emit('error', peerError('message-too-big', 'Message too big for JSON channel'));
        return;
      }
      if (keepSent) this.sent.push(message);
      const item = { text, bytes };
      if (this.buffering || !this.trySend(item)) this.waiting.push(item);
    }
    // BufferedConnection._trySend
    trySend({ text, bytes }) {
      if (!this.open) return false;
      if (this.link.bufferedAmount > PEERJS.channelBytes) {
        this.buffering = true;
        const retry = () => {
          this.buffering = false;
          this.tryWaiting();
        };
        if (timed) events.at(now() + PEERJS.retryMs, retry);
        else this.link.afterOutage.push(retry);
        return false;
      }
      try {
        this.link.send(text, bytes);
      } catch {
        this.buffering = true;
        this.close();
        return false;
      }
      return true;
    }
    tryWaiting() {
      while (this.open && this.waiting.size > 0 && this.trySend(this.waiting.peek())) this.waiting.shift();
    }
    // What was on its way arrives even where the connection has since been
    // closed, as a data channel sends what it holds before it closes; what
    // PeerJS still holds is dropped.
    close() {
      this.closed = true;
      for (const end of [this, this.other]) {
        if (!end?.open) continue;
        end.open = false;
        end.waiting.clear();
        end.dataChannel = null;
        later(() => end.page.task(() => end.emit('close')));
      }
    }
  }

  class Peer extends Emitter {
    conns = [];
    // Messages and events that reached the page and wait for it.
    inbox = fifo();
    busyUntil = 0;
    handling = false;
    blocked = false;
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
        later(() => this.task(() => this.emit('error', { type: 'unavailable-id' })));
        return;
      }
      registered.set(this.id, this);
      later(() => this.task(() => this.emit('open', this.id)));
    }
    connect(id, options) {
      const local = new Conn(this, id, options);
      later(() => {
        const host = registered.get(id);
        if (!host) return this.task(() => this.emit('error', { type: 'peer-unavailable' }));
        if (local.closed) return;
        const remote = new Conn(host, this.id, options);
        local.connectTo(remote);
        remote.connectTo(local);
        this.conns.push(local);
        host.conns.push(remote);
        local.open = remote.open = true;
        host.task(() => {
          host.emit('connection', remote);
          remote.emit('open');
        });
        this.task(() => local.emit('open'));
      });
      return local;
    }
    destroy() {
      if (registered.get(this.id) === this) registered.delete(this.id);
      for (const conn of this.conns) conn.close();
    }
    // A message for `conn`: handled in turn, at the page's cost per message.
    take(conn, text) {
      if (this.inbox.size === 0 && !this.blocked && setting(this.id, 'receiveCostMs') === 0) return handle(conn, text);
      this.inbox.push({ conn, text });
      this.wake();
    }
    // Any other event of the page, in turn with its messages.
    task(run) {
      if (this.inbox.size === 0 && !this.blocked) return run();
      this.inbox.push({ run });
      this.wake();
    }
    wake() {
      if (this.handling || this.blocked || this.inbox.size === 0) return;
      this.handling = true;
      events.at(Math.max(now(), this.busyUntil), () => {
        this.handling = false;
        if (this.blocked || this.inbox.size === 0) return;
        const { conn, text, run } = this.inbox.shift();
        if (run) {
          run();
        } else {
          this.busyUntil = now() + setting(this.id, 'receiveCostMs');
          handle(conn, text);
        }
        this.wake();
      });
    }
  }

  // Json._handleDataMessage: a value PeerJS cannot read a field of (null)
  // or text that is no JSON throws in its listener and reaches no handler;
  // its close message closes the connection.
  function handle(conn, text) {
    let data;
    try {
      data = JSON.parse(text);
      if (data.__peerData?.type === 'close') return conn.close();
    } catch {
      return;
    }
    conn.emit('data', data);
  }

  const page = (id) => {
    const found = registered.get(id);
    if (!found) throw new Error(`no peer ${id}`);
    return found;
  };

  // Runs everything due up to `untilMs`, the clock following each event.
  function run(untilMs) {
    if (!timed) throw new Error('run() needs a clock');
    if (untilMs < clock.now) throw new RangeError(`the clock is at ${clock.now}, past ${untilMs}`);
    for (let event; (event = events.due(untilMs)); ) {
      clock.now = Math.max(clock.now, event.time);
      event.run();
    }
    clock.now = untilMs;
  }

  return {
    Peer,
    run,
    // Delivers in order, also what the deliveries send meanwhile; on a
    // clock, all that is due by now.
    flush() {
      if (timed) return run(clock.now);
      for (let event; (event = events.due(Infinity)); ) event.run();
    },
    stall(id) {
      stalled.add(id);
      for (const link of links) link.refresh();
    },
    resume(id) {
      stalled.delete(id);
      for (const link of links) link.refresh();
    },
    block(id) {
      page(id).blocked = true;
    },
    unblock(id) {
      const p = page(id);
      p.blocked = false;
      p.wake();
    },
    // { linkBitsPerSecond, receiveCostMs } of one peer, for what it sends
    // and takes from now on.
    configure(id, values) {
      const merged = { ...settings.get(id), ...values };
      if (needsClock({ ...defaults, ...merged })) throw new TypeError('link rates and receive costs need a clock');
      settings.set(id, merged);
    },
  };
}

// Players in one room through a real signalling service on loopback: three
// browser contexts (a host and two joiners) see each other's edits and
// avatars; the alerts of the host and join panels; a hostile peer.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterWorld, exposeGame, newPlayer, sharedSession, startSignalling, useLocalSignalling } from './harness.mjs';

// CTest ends the whole file at 1200 s: a hung test ends well before, and a hung
// wait before its test, so that the run says which one hung.
const SLOW = { timeout: 300_000 };
const WAIT = { timeout: 120_000 };
const session = sharedSession();
let signalling;
before(async () => {
  signalling = await startSignalling();
});
after(() => signalling?.close());

// A player whose alerts are collected (and accepted) and whose game is exposed.
async function player(options = {}) {
  const p = await newPlayer(session.browser, options);
  await useLocalSignalling(p.context, signalling.port);
  await exposeGame(p.context);
  // Three worlds drawn in software share two cores: a click can wait long on a busy page.
  p.page.setDefaultTimeout(WAIT.timeout);
  p.alerts = [];
  // holdDialogMs: how long the player leaves each dialog open.
  p.holdDialogMs = 0;
  p.page.on('dialog', (dialog) => {
    p.alerts.push(dialog.message());
    if (p.holdDialogMs) setTimeout(() => dialog.accept(), p.holdDialogMs);
    else dialog.accept();
  });
  return p;
}

const record = (name, mp, playerName) => ({ name, mode: 'creative', seed: 12345, mp, playerName });

const tagNames = (page) => page.$$eval('.nameTag', (tags) => tags.map((t) => t.textContent).sort());

async function waitForTags(page, names) {
  await page.waitForFunction((n) => JSON.stringify([...document.querySelectorAll('.nameTag')].map((t) => t.textContent).sort()) === n,
    JSON.stringify([...names].sort()), WAIT);
}

const blockAt = (page, [x, y, z]) => page.evaluate(([bx, by, bz]) => window.__blokkit.game.world.idAt(bx, by, bz), [x, y, z]);

// Plays a world whose record hosts; resolves with the room code once shown.
async function hostRoom(p, name) {
  await enterWorld(p.page, session.launcher.url, record(name, 'host', 'Hal'));
  await p.page.waitForFunction(() => /^\d{4}$/.test(document.querySelector('#roomCode').textContent), WAIT);
  return p.page.textContent('#roomCode');
}

async function joinRoom(p, name, code, nick, path = '') {
  await enterWorld(p.page, session.launcher.url + path, record(name, 'join', nick), {
    beforePlay: async (page) => {
      // The lite page keeps its create form, with the join fields, folded away.
      if (await page.isVisible('#btnOpenCreate')) await page.click('#btnOpenCreate');
      await page.selectOption('#cwMP', 'join');
      await page.fill('#joinCode', code);
      await page.fill('#joinName', nick);
    },
  });
}

test('a host and two joiners: edits and avatars travel; one leaves and goes from the other\'s view; closing the room clears them', SLOW, async () => {
  const host = await player();
  const ann = await player();
  const bob = await player();
  try {
    const code = await hostRoom(host, 'hall');
    assert.deepEqual(host.alerts, [`Hosting. Share code: ${code}`]);
    await joinRoom(ann, 'annsworld', code, 'Ann');
    await joinRoom(bob, 'bobsworld', code, 'Bob');

    // Every player sees the other two, told apart, under their record's names.
    await waitForTags(host.page, ['Ann', 'Bob']);
    await waitForTags(ann.page, ['Bob', 'Hal']);
    await waitForTags(bob.page, ['Ann', 'Hal']);
    assert.equal(await ann.page.evaluate(() => window.__blokkit.net.avatars.ghosts.size), 2);

    // An edit by a joiner reaches the host and the other joiner.
    const cell = [8, 30, 8];
    await ann.page.evaluate(([x, y, z]) => window.setBlock(x, y, z, 7), cell);
    for (const p of [host, bob]) {
      await p.page.waitForFunction(([x, y, z]) => window.__blokkit.game.world.idAt(x, y, z) === 7, cell, WAIT);
    }
    assert.equal(await blockAt(ann.page, cell), 7);
    for (const p of [host, ann, bob]) assert.equal(p.alerts.filter((a) => a.startsWith('Peer error')).length, 0);

    // Ann leaves the page (Exit reloads it; a closed tab ends the same way):
    // the host and Bob no longer show her.
    await ann.page.goto('about:blank');
    await waitForTags(host.page, ['Bob']);
    await waitForTags(bob.page, ['Hal']);
    assert.equal(await bob.page.evaluate(() => window.__blokkit.net.avatars.ghosts.size), 1);

    // The host stops: its avatars go, and the joiner forgets its own.
    await host.page.evaluate(() => document.querySelector('#btnStopHost').click());
    assert.deepEqual(await tagNames(host.page), []);
    assert.equal(await host.page.textContent('#roomCode'), '----');
    await waitForTags(bob.page, []);
  } finally {
    await Promise.all([host, ann, bob].map((p) => p.context.close()));
  }
});

test('a main host and a lite joiner share edits; the lite page skips ids it does not have', SLOW, async () => {
  const host = await player();
  const lite = await player();
  const errors = [];
  lite.page.on('pageerror', (error) => errors.push(error.message));
  try {
    await joinRoom(lite, 'small', await hostRoom(host, 'hall'), 'Liz', 'sounds/');
    await waitForTags(host.page, ['Liz']);
    await waitForTags(lite.page, ['Hal']);

    const idIs = (page, [x, y, z], id) => page.waitForFunction(([bx, by, bz, want]) => window.__blokkit.game.world.idAt(bx, by, bz) === want, [x, y, z, id], WAIT);
    // Glass: it stays where it is put on both pages (every solid block falls on the lite one).
    await lite.page.evaluate(() => window.setBlock(6, 30, 6, 5));
    await idIs(host.page, [6, 30, 6], 5);
    // Id 12 exists only on the main page; the edit after it shows that it arrived.
    await host.page.evaluate(() => {
      window.setBlock(7, 30, 7, 12);
      window.setBlock(9, 30, 9, 5);
    });
    await idIs(lite.page, [9, 30, 9], 5);
    assert.equal(await blockAt(lite.page, [7, 30, 7]), 0);
    assert.deepEqual(errors, []);
  } finally {
    await Promise.all([host, lite].map((p) => p.context.close()));
  }
});

test('the panels answer with alerts: already hosting, a bad code, a taken code', SLOW, async () => {
  const first = await player();
  const second = await player();
  try {
    for (const p of [first, second]) {
      await p.page.goto(session.launcher.url);
      await p.page.click('#btnPlay1');
      await p.page.selectOption('#cwMP', 'host');
    }
    await first.page.click('#btnHost');
    await first.page.waitForFunction(() => /^\d{4}$/.test(document.querySelector('#roomCode').textContent), WAIT);
    const code = await first.page.textContent('#roomCode');
    await first.page.click('#btnHost');
    await first.page.selectOption('#cwMP', 'join');
    await first.page.fill('#joinCode', ' 12a4 ');
    await first.page.click('#btnJoin');
    assert.deepEqual(first.alerts, [`Hosting. Share code: ${code}`, 'Already hosting.', 'Enter 4 digits']);

    // The second page draws the same room code once (later draws stay random:
    // PeerJS makes its secret token from them).
    await second.page.evaluate((c) => {
      const random = Math.random;
      Math.random = () => {
        Math.random = random;
        return (Number(c) - 1000 + 0.5) / 9000;
      };
    }, code);
    await second.page.click('#btnHost');
    await waitForAlert(second, 'Peer error: unavailable-id');
    assert.equal(await second.page.textContent('#roomCode'), '----');
  } finally {
    await Promise.all([first, second].map((p) => p.context.close()));
  }
});

async function waitForAlert(p, text) {
  for (let i = 0; i < 600 && !p.alerts.includes(text); i++) await p.page.waitForTimeout(100);
  assert.ok(p.alerts.includes(text), `alerts: ${JSON.stringify(p.alerts)}`);
}

test('a hostile peer: malformed and oversized messages change nothing, and a flood of them is cut off', SLOW, async () => {
  const host = await player();
  const rogue = await player();
  try {
    const code = await hostRoom(host, 'fort');
    const storeSum = () => host.page.evaluate(() => {
      let sum = 0;
      const { world } = window.__blokkit.game;
      for (const [key, data] of world.world) for (let i = 0; i < data.length; i++) sum = (sum * 31 + data[i] + key) % 1e9;
      return [world.world.size, world.store.held.size, sum];
    });
    const before = await storeSum();

    await rogue.page.goto(session.launcher.url);
    await rogue.page.evaluate((hostId) => new Promise((done, fail) => {
      const peer = new window.Peer();
      peer.on('error', (e) => fail(new Error(e.type)));
      peer.on('open', () => {
        // Binary serialisation carries what JSON could not: huge strings and
        // arrays. (It encodes no NaN or Infinity, and packs arrays recursively, so a
        // very long one overflows the sender's stack; the Node tests cover those.)
        const conn = peer.connect(hostId, { serialization: 'binary' });
        conn.on('open', () => {
          const big = 'x'.repeat(50_000);
          window.junk = [
            null, 0, 'pos', [1, 2, 3], true, { t: null }, { t: 'pos' }, { t: 'pos', x: 'a', y: 0, z: 0 },
            { t: 'edit', x: 0.5, y: 1, z: 0, id: 1 }, { t: 'edit', x: 1, y: 99, z: 1, id: 1 },
            { t: 'edit', x: 2 ** 60, y: 1, z: 0, id: 1 }, { t: 'edit', x: 1, y: 1, z: 1, id: 300 }, { t: 'edit', x: 1, y: 1, z: 1 },
            { t: 'name', name: { toString: 1 } }, { t: 'pos', x: 1, y: 2, z: 3, from: big }, { t: big }, big,
            { t: 'edit', x: [1], y: 1, z: 1, id: 1 }, new Array(2_000).fill(7),
          ];
          window.conn = conn;
          done();
        });
      });
    }), `bkt-${code}`);
    const send = (count, last) => rogue.page.evaluate(([n, message]) => {
      for (let i = 0; i < n; i++) window.conn.send(window.junk[i % window.junk.length]);
      if (message) window.conn.send(message);
    }, [count, last]);
    // Small junk in batches until the host closes the connection (or a
    // minute passes): the cut-off counts drops over time, and the big values
    // above can take a busy machine many seconds to deliver.
    const floodUntilClosed = () => rogue.page.evaluate(() => new Promise((done) => {
      const small = window.junk.filter((value) => value !== null && JSON.stringify(value).length < 100);
      const ended = performance.now() + 60_000;
      let sent = 0;
      const batch = () => {
        if (!window.conn.open || performance.now() > ended) return done({ sent, open: window.conn.open });
        for (let i = 0; i < 500; i++, sent++) window.conn.send(small[sent % small.length]);
        setTimeout(batch, 100);
      };
      batch();
    }));

    // Every kind of junk, ten times over: fewer than the budgets bear. Last, a
    // well-formed position: when it shows up the rest went before it.
    await send(190, { t: 'pos', x: 8, y: 25, z: 8, name: '<b>rogue</b>' });
    await waitForTags(host.page, ['<b>rogue</b>']);
    assert.deepEqual(await storeSum(), before);
    // The page still runs its frames.
    await host.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

    // Junk without end is a flood: the host closes the connection, and its player is gone.
    const flood = await floodUntilClosed();
    assert.equal(flood.open, false, `still open after ${flood.sent} messages`);
    await waitForTags(host.page, []);
    assert.deepEqual(await storeSum(), before);
    assert.deepEqual(host.alerts, [`Hosting. Share code: ${code}`]);
  } finally {
    await Promise.all([host, rogue].map((p) => p.context.close()));
  }
});

test('a host in a dialog: edits a joiner makes at the fastest honest rate reach every page once it is dismissed', SLOW, async () => {
  const host = await player();
  const ann = await player();
  const liz = await player();
  try {
    const code = await hostRoom(host, 'hall');
    await joinRoom(ann, 'annsworld', code, 'Ann');
    await joinRoom(liz, 'small', code, 'Liz', 'sounds/');
    await waitForTags(liz.page, ['Ann', 'Hal']);

    // "You died!" left open for 12 s, while Ann places glass at 120 a second,
    // each block in a cell of its own.
    host.holdDialogMs = 12_000;
    await host.page.evaluate(() => setTimeout(() => alert('You died!'), 0));
    while (!host.alerts.includes('You died!')) await ann.page.waitForTimeout(50);
    const cells = [];
    const started = Date.now();
    while (Date.now() - started < 10_000) {
      const due = Math.floor(((Date.now() - started) * 120) / 1000);
      const batch = [];
      while (cells.length < due) {
        const i = cells.length;
        const cell = [-40 + (i % 80), 31, -40 + Math.floor(i / 80)];
        cells.push(cell);
        batch.push(cell);
      }
      await ann.page.evaluate((list) => list.forEach(([x, y, z]) => window.setBlock(x, y, z, 5)), batch);
      await ann.page.waitForTimeout(100);
    }
    const placed = (p) => p.page.evaluate((list) => list.filter(([x, y, z]) => window.__blokkit.game.world.idAt(x, y, z) === 5).length, cells);
    for (const p of [host, ann, liz]) {
      await p.page.waitForFunction((list) => list.every(([x, y, z]) => window.__blokkit.game.world.idAt(x, y, z) === 5), cells, WAIT)
        .catch(async () => assert.fail(`${await placed(p)} of ${cells.length} edits arrived`));
    }
    // Far more than two seconds of budget, all that a dialog left to pass before.
    assert.ok(cells.length >= 800, `${cells.length} edits`);
    await waitForTags(host.page, ['Ann', 'Liz']);
  } finally {
    await Promise.all([host, ann, liz].map((p) => p.context.close()));
  }
});

test('departures at once: a joiner that closes its page, and one that reloads it (Exit), leave the others\' screens within seconds', SLOW, async () => {
  // Small views: three worlds drawn in software load a busy machine less.
  const small = { viewport: { width: 480, height: 270 }, shaderChecks: false };
  const host = await player(small);
  const ann = await player(small);
  const bob = await player(small);
  // Generous for a busy machine, and far below the wait for a lost connection.
  const SOON = { timeout: 15_000 };
  const tagsSoon = (page, names) => page.waitForFunction((n) => JSON.stringify([...document.querySelectorAll('.nameTag')].map((t) => t.textContent).sort()) === n,
    JSON.stringify([...names].sort()), SOON);
  try {
    const code = await hostRoom(host, 'hall');
    await joinRoom(ann, 'annsworld', code, 'Ann');
    await joinRoom(bob, 'bobsworld', code, 'Bob');
    await waitForTags(ann.page, ['Bob', 'Hal']);
    await waitForTags(host.page, ['Ann', 'Bob']);

    await bob.context.close();
    await tagsSoon(ann.page, ['Hal']);
    await tagsSoon(host.page, ['Ann']);

    await ann.page.reload();
    await tagsSoon(host.page, []);
  } finally {
    await Promise.all([host, ann, bob].map((p) => p.context.close()));
  }
});

test('one world: three players edit the same place through a dialog and a race; one walks there later; every edited cell is the same on every page', SLOW, async () => {
  const small = { viewport: { width: 480, height: 270 }, shaderChecks: false };
  const host = await player(small);
  const ann = await player(small);
  const bob = await player(small);
  const pages = [host, ann, bob];
  // Columns no page has generated: the edits arrive before the terrain.
  const cells = [];
  for (let i = 0; i < 160; i++) cells.push([200 + (i % 16), 3 + Math.floor(i / 16), 200 + (i % 7)]);
  const edit = (p, list, id) => p.page.evaluate(([l, b]) => l.forEach(([x, y, z]) => window.setBlock(x, y, z, b)), [list, id]);
  const values = (p) => p.page.evaluate((l) => l.map(([x, y, z]) => window.__blokkit.game.world.idAt(x, y, z)), cells);
  // Indexes of the cells where the pages differ.
  const differing = async () => {
    const all = await Promise.all(pages.map(values));
    return cells.map((_, i) => i).filter((i) => new Set(all.map((v) => v[i])).size > 1);
  };
  async function settle() {
    let left = [];
    for (let i = 0; i < 60; i++) {
      left = await differing();
      if (left.length === 0) return left;
      await host.page.waitForTimeout(1000);
    }
    return left;
  }
  try {
    const code = await hostRoom(host, 'hall');
    await joinRoom(ann, 'annsworld', code, 'Ann');
    await joinRoom(bob, 'bobsworld', code, 'Bob');
    await waitForTags(host.page, ['Ann', 'Bob']);
    await waitForTags(ann.page, ['Bob', 'Hal']);

    // The host behind a dialog while Ann and Bob race for the same cells in turns.
    host.holdDialogMs = 6_000;
    await host.page.evaluate(() => setTimeout(() => alert('You died!'), 0));
    while (!host.alerts.includes('You died!')) await ann.page.waitForTimeout(50);
    for (let round = 0; round < 6; round++) {
      await Promise.all([edit(ann, cells, round % 2 ? 5 : 0), edit(bob, cells.slice(round * 20), round % 2 ? 3 : 5)]);
    }
    // Dismissed: the host breaks the newest blocks at once, racing Ann again.
    await host.page.waitForFunction(() => true, null, WAIT);
    await Promise.all([edit(host, cells.slice(0, 80), 0), edit(ann, cells.slice(40, 120), 3)]);
    assert.deepEqual(await settle(), [], 'every edited cell the same on every page');
    // Which side of the race wins a cell depends on when the host admits the queued edits; a
    // break nobody races decides the cells that must stay air.
    const alone = 16;
    await edit(host, cells.slice(0, alone), 0);
    assert.deepEqual(await settle(), [], 'the host\'s own breaks reach every page');

    // Bob walks there: its columns are generated after the edits, and keep them.
    await bob.page.evaluate(() => Object.assign(window.__blokkit.game.player.pos, { x: 208, y: 60, z: 203 }));
    await bob.page.waitForFunction(() => window.__blokkit.game.world.idAt(215, 0, 215) !== 0, null, WAIT);
    await bob.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.deepEqual(await differing(), [], 'the edits survive the terrain');
    assert.deepEqual((await values(bob)).slice(0, alone), Array(alone).fill(0), 'cells below the surface stay broken');
  } finally {
    await Promise.all(pages.map((p) => p.context.close()));
  }
});

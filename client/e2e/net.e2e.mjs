// Players in one room through a real signalling service on loopback: three
// browser contexts (a host and two joiners) see each other's edits and
// avatars; the alerts of the host and join panels; a hostile peer.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterWorld, exposeGame, newPlayer, sharedSession, startSignalling, useLocalSignalling } from './harness.mjs';

const SLOW = { timeout: 600_000 };
const WAIT = { timeout: 240_000 };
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
  p.alerts = [];
  p.page.on('dialog', (dialog) => {
    p.alerts.push(dialog.message());
    dialog.accept();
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

async function joinRoom(p, name, code, nick) {
  await enterWorld(p.page, session.launcher.url, record(name, 'join', nick), {
    beforePlay: async (page) => {
      await page.selectOption('#cwMP', 'join');
      await page.fill('#joinCode', code);
      await page.fill('#joinName', nick);
    },
  });
}

test('a host and two joiners: edits and avatars travel; closing the room clears them', SLOW, async () => {
  const host = await player();
  const ann = await player();
  const bob = await player();
  try {
    await enterWorld(host.page, session.launcher.url, record('hall', 'host', 'Hal'));
    await host.page.waitForFunction(() => /^\d{4}$/.test(document.querySelector('#roomCode').textContent), WAIT);
    const code = await host.page.textContent('#roomCode');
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

    // The host stops: its avatars go, and the joiners forget theirs.
    await host.page.evaluate(() => document.querySelector('#btnStopHost').click());
    assert.deepEqual(await tagNames(host.page), []);
    assert.equal(await host.page.textContent('#roomCode'), '----');
    await waitForTags(ann.page, []);
    await waitForTags(bob.page, []);
    for (const p of [host, ann, bob]) assert.equal(p.alerts.filter((a) => a.startsWith('Peer error')).length, 0);
  } finally {
    await Promise.all([host, ann, bob].map((p) => p.context.close()));
  }
});

test('the panels answer with alerts: already hosting, a bad code, a taken code', SLOW, async () => {
  const first = await player();
  const second = await player();
  try {
    for (const p of [first, second]) {
      // The same random numbers give both pages the same room code.
      await p.context.addInitScript(() => {
        Math.random = () => 0.5;
      });
      await p.page.goto(session.launcher.url);
      await p.page.click('#btnPlay1');
    }
    await first.page.selectOption('#cwMP', 'host');
    await first.page.click('#btnHost');
    await first.page.waitForFunction(() => document.querySelector('#roomCode').textContent === '5500', WAIT);
    await first.page.click('#btnHost');
    await first.page.selectOption('#cwMP', 'join');
    await first.page.fill('#joinCode', ' 12a4 ');
    await first.page.click('#btnJoin');
    assert.deepEqual(first.alerts, ['Hosting. Share code: 5500', 'Already hosting.', 'Enter 4 digits']);

    await second.page.selectOption('#cwMP', 'host');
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

test('a hostile peer: a thousand malformed and oversized messages change nothing', SLOW, async () => {
  const host = await player();
  const rogue = await player();
  try {
    await enterWorld(host.page, session.launcher.url, record('fort', 'host', 'Hal'));
    await host.page.waitForFunction(() => /^\d{4}$/.test(document.querySelector('#roomCode').textContent), WAIT);
    const code = await host.page.textContent('#roomCode');
    const storeSum = () => host.page.evaluate(() => {
      let sum = 0;
      for (const [key, data] of window.__blokkit.game.world.world) for (let i = 0; i < data.length; i++) sum = (sum * 31 + data[i] + key) % 1e9;
      return [window.__blokkit.game.world.world.size, sum];
    });
    const before = await storeSum();

    await rogue.page.goto(session.launcher.url);
    const sent = await rogue.page.evaluate((hostId) => new Promise((done, fail) => {
      const peer = new window.Peer();
      peer.on('error', (e) => fail(new Error(e.type)));
      peer.on('open', () => {
        // Binary serialisation carries what JSON could not: huge strings and arrays.
        const conn = peer.connect(hostId, { serialization: 'binary' });
        conn.on('open', () => {
          const big = 'x'.repeat(50_000);
          const junk = [
            null, 0, 'pos', [1, 2, 3], true, { t: null }, { t: 'pos' }, { t: 'pos', x: 'a', y: 0, z: 0 },
            { t: 'pos', x: 1e400, y: 0, z: 0 }, { t: 'edit', x: 0.5, y: 1, z: 0, id: 1 }, { t: 'edit', x: 1, y: 99, z: 1, id: 1 },
            { t: 'edit', x: 2 ** 70, y: 1, z: 0, id: 1 }, { t: 'edit', x: 1, y: 1, z: 1, id: 300 }, { t: 'edit', x: 1, y: 1, z: 1 },
            { t: 'name', name: { toString: 1 } }, { t: 'pos', x: 1, y: 2, z: 3, from: big }, { t: big }, big,
            { t: 'edit', x: [1], y: 1, z: 1, id: 1 }, new Array(50_000).fill(7),
          ];
          for (let i = 0; i < 1000; i++) conn.send(junk[i % junk.length]);
          // Last, a well-formed position: when it shows up the rest went before it.
          conn.send({ t: 'pos', x: 8, y: 25, z: 8, name: '<b>rogue</b>' });
          done(1001);
        });
      });
    }), `bkt-${code}`);
    assert.equal(sent, 1001);
    await waitForTags(host.page, ['<b>rogue</b>']);
    assert.deepEqual(await storeSum(), before);
    // The page still runs its frames.
    await host.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.deepEqual(host.alerts, [`Hosting. Share code: ${code}`]);
  } finally {
    await Promise.all([host, rogue].map((p) => p.context.close()));
  }
});

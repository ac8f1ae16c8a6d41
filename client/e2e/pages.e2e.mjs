// Both pages, served by the launcher, in a real browser.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { newPlayer, sharedSession } from './harness.mjs';

const session = sharedSession();

const pages = [
  { path: '', title: 'Blokkit ZIDA \u2014 1.1.9 (FULL FIX)', client: 'main' },
  { path: 'sounds/', title: 'Blokkit ZIDA \u2014 1.1.9 (FULL FIX \u2014 no holes & no lag)', client: 'lite' },
];

for (const { path, title, client } of pages) {
  test(`/${path} loads with three.js and PeerJS and runs its bundle`, async () => {
    const { context, page, outside } = await newPlayer(session.browser);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(session.launcher.url + path);
    assert.equal(await page.title(), title);
    assert.equal(await page.evaluate(() => window.THREE?.REVISION), '149');
    assert.equal(await page.evaluate(() => typeof window.Peer), 'function');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.client), client);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });
}

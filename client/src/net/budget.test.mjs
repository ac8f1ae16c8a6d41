import assert from 'node:assert/strict';
import { test } from 'node:test';
import { connectionLimits, createPeerBudget, HONEST, NEW_CHUNKS, SENDER_BUDGET } from './budget.js';

// A budget on a clock the test moves; `held` are the chunk keys the page has.
function budgetOn(limits, held = new Set(), created = new Set()) {
  const clock = { now: 0 };
  const budget = createPeerBudget({ limits, clock: () => clock.now, hasChunk: (k) => held.has(k), created });
  return { budget, clock };
}

// How many of `count` calls pass when spread evenly over `seconds`.
function passedAtRate(limits, call, perSecond, seconds) {
  const { budget, clock } = budgetOn(limits);
  let passed = 0;
  const count = Math.round(perSecond * seconds);
  for (let i = 0; i < count; i++) {
    clock.now = (i * 1000) / perSecond;
    if (call(budget)) passed += 1;
  }
  return { passed, count, budget };
}

const limits = connectionLimits(1);
const RATES = [
  ['messages', limits.messages, (b) => b.message()],
  ['edits', limits.edits, (b) => b.edit('held chunk')],
];

test('message and edit rates: just under and at the rate pass, over it the burst and then the rate', () => {
  for (const [name, { rate, burst }, call] of RATES) {
    const seconds = 20;
    for (const perSecond of [rate - 1, rate]) {
      const { passed, count } = passedAtRate(limits, call, perSecond, seconds);
      assert.equal(passed, count, `${name} at ${perSecond}/s`);
    }
    // The flood cut-off aside, which twice the rate meets within seconds.
    const { passed, budget } = passedAtRate({ ...limits, floodDrops: Infinity }, call, 2 * rate, seconds);
    assert.ok(Math.abs(passed - (burst + rate * seconds)) <= 1, `${name} at twice the rate: ${passed}`);
    assert.equal(budget.counts.dropped, 2 * rate * seconds - passed);
  }
});

test('a burst: the whole burst passes at once, the next is dropped until time refills it', () => {
  for (const [name, { rate, burst }, call] of RATES) {
    const { budget, clock } = budgetOn(limits);
    clock.now = 5000;
    let passed = 0;
    for (let i = 0; i < burst; i++) passed += call(budget) ? 1 : 0;
    assert.equal(passed, burst, name);
    assert.equal(call(budget), false, `${name}: one over the burst`);
    clock.now += 1000 / rate;
    assert.equal(call(budget), true, `${name}: a token later`);
    assert.equal(call(budget), false, name);
  }
});

test('new chunk arrays: up to the budget of all connections pass, then only chunks already paid for or held', () => {
  const held = new Set(['home']);
  const created = new Set();
  // Rates high enough that only the arrays count.
  const free = { ...limits, edits: { rate: 1e6, burst: 1e6 } };
  const first = budgetOn(free, held, created).budget;
  const second = budgetOn(free, held, created).budget;
  const n = NEW_CHUNKS;
  for (let i = 0; i < n - 1; i++) assert.equal((i % 2 ? second : first).edit(`far ${i}`), true);
  assert.equal(created.size, n - 1, 'just under');
  assert.equal(second.edit(`far ${n - 1}`), true, 'at the budget');
  assert.equal(second.edit(`far ${n}`), false, 'over it');
  assert.equal(budgetOn(free, held, created).budget.edit(`far ${n + 1}`), false, 'a new connection gets no more');
  assert.equal(first.edit('far 0'), true, 'a far build already started goes on');
  assert.equal(first.edit('home'), true, 'a chunk this page holds costs nothing');
  assert.equal(created.size, n);
});

test('a connection that carries the whole room has its budgets times the room; none means no limit', () => {
  const room = connectionLimits(HONEST.roomSenders);
  assert.equal(room.edits.rate, SENDER_BUDGET.editsPerSecond * HONEST.roomSenders);
  const { passed, count } = passedAtRate(null, (b) => b.edit(Math.random()), 10_000, 2);
  assert.equal(passed, count);
});

test('a flood: drops up to the limit in ten seconds are borne, one more closes the connection', () => {
  const clock = { now: 0 };
  let floods = 0;
  const tight = { ...limits, messages: { rate: 1, burst: 1 } };
  const budget = createPeerBudget({ limits: tight, clock: () => clock.now, hasChunk: () => true, onFlood: () => (floods += 1) });
  budget.message();
  // Spread over two windows, twice the limit passes unnoticed.
  for (let i = 0; i < 2 * tight.floodDrops; i++) {
    clock.now = (i * 10_000) / tight.floodDrops;
    budget.message();
  }
  assert.equal(floods, 0);
  clock.now = 100_000;
  for (let i = 0; i < tight.floodDrops; i++) budget.message();
  assert.equal(floods, 0, 'at the limit');
  for (let i = 0; i < 5; i++) budget.message();
  assert.equal(floods, 1, 'over it, once');
  clock.now = 200_000;
  assert.equal(budget.message(), false, 'what is still on its way after the cut-off passes no more');
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { connectionLimits, createPeerBudget, HONEST, SENDER_BUDGET } from './budget.js';

// A budget on a clock the test moves.
function budgetOn(limits, onFlood) {
  const clock = { now: 0 };
  const budget = createPeerBudget({ limits, clock: () => clock.now, onFlood });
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

// How many of `count` deliveries made at once pass.
function passedAtOnce(budget, call, count) {
  let passed = 0;
  for (let i = 0; i < count; i++) passed += call(budget) ? 1 : 0;
  return passed;
}

const limits = connectionLimits(1);
// An edit is a delivered message first, as the room handles it.
const RATES = [
  ['messages', limits.messages, (b) => b.message()],
  ['edits', limits.edits, (b) => b.message() && b.edit()],
];

test('message and edit rates: just under and at the rate pass, over it the burst and then the rate', () => {
  for (const [name, { rate, burst }, call] of RATES) {
    const seconds = 20;
    for (const perSecond of [rate - 1, rate]) {
      const { passed, count } = passedAtRate(limits, call, perSecond, seconds);
      assert.equal(passed, count, `${name} at ${perSecond}/s`);
    }
    // The flood cut-off aside, which over the rate meets within seconds.
    const { passed, budget } = passedAtRate({ ...limits, floodDrops: Infinity }, call, 1.2 * rate, seconds);
    assert.ok(Math.abs(passed - (burst + rate * seconds)) <= 1, `${name} over the rate: ${passed}`);
    assert.equal(budget.counts.dropped, 1.2 * rate * seconds - passed);
  }
});

test('after a silence, its worth passes at once beside the burst, up to the credit; a token later one more', () => {
  const { burstSeconds, creditSeconds } = SENDER_BUDGET;
  // Seconds of silence → seconds of the rate that then pass back to back.
  const cases = [
    [0, burstSeconds],
    [0.5, burstSeconds + 0.5],
    [60, burstSeconds + 60],
    [creditSeconds - burstSeconds, creditSeconds],
    [creditSeconds + 300, creditSeconds],
  ];
  for (const [name, { rate }, call] of RATES) {
    for (const [silence, worth] of cases) {
      const { budget, clock } = budgetOn({ ...limits, floodDrops: Infinity });
      clock.now = 1000 * silence;
      const where = `${name} after ${silence} s`;
      assert.equal(passedAtOnce(budget, call, worth * rate), worth * rate, `${where}: at its worth`);
      assert.equal(call(budget), false, `${where}: one over`);
      clock.now += 1000 / rate;
      assert.equal(call(budget), true, `${where}: a token later`);
      assert.equal(call(budget), false, where);
    }
  }
});

test('budget left unused carries over, as a page working off a backlog delivers slowly and then at once; a flooder gets no more than the rate over time', () => {
  const { rate, burst } = limits.messages;
  const { budget, clock } = budgetOn({ ...limits, floodDrops: Infinity });
  // A minute of deliveries at a tenth of the rate, then the rest at once.
  for (let i = 0; i < 6 * rate; i++) {
    clock.now = (i * 10_000) / rate;
    budget.message();
  }
  clock.now = 60_000;
  const unused = burst + 54 * rate;
  assert.ok(Math.abs(passedAtOnce(budget, (b) => b.message(), 60 * rate) - unused) <= 1, 'what was left unused passes');

  let passed = 0;
  const start = clock.now;
  for (let cycle = 0; cycle < 10; cycle++) {
    clock.now += 90_000;
    passed += passedAtOnce(budget, (b) => b.message(), 100_000);
  }
  assert.ok(passed <= burst + (rate * (clock.now - start)) / 1000, `passed ${passed}`);
});

test('a connection that carries the whole room has its budgets times the room; none means no limit', () => {
  const room = connectionLimits(HONEST.roomSenders);
  assert.equal(room.edits.rate, SENDER_BUDGET.editsPerSecond * HONEST.roomSenders);
  assert.equal(room.messages.credit, SENDER_BUDGET.messagesPerSecond * HONEST.roomSenders * SENDER_BUDGET.creditSeconds);
  const { passed, count } = passedAtRate(null, (b) => b.message() && b.edit(), 10_000, 2);
  assert.equal(passed, count);
});

test('a flood: drops up to the limit in ten seconds are borne, one more closes the connection', () => {
  let floods = 0;
  const tight = { ...limits, messages: { rate: 1, burst: 1, credit: 1 } };
  const { budget, clock } = budgetOn(tight, () => (floods += 1));
  budget.message();
  // Spread over two windows, twice the limit passes unnoticed.
  for (let i = 0; i < 2 * tight.floodDrops; i++) {
    clock.now = (i * 10_000) / tight.floodDrops;
    budget.message();
  }
  assert.equal(floods, 0);
  clock.now = 100_000;
  assert.equal(budget.message(), true, 'the token the pause refilled');
  for (let i = 0; i < tight.floodDrops; i++) assert.equal(budget.message(), false);
  assert.equal(floods, 0, 'exactly at the limit');
  budget.message();
  assert.equal(floods, 1, 'one over it');
  for (let i = 0; i < 5; i++) budget.message();
  assert.equal(floods, 1, 'once');
  clock.now = 200_000;
  assert.equal(budget.message(), false, 'what is still on its way after the cut-off passes no more');
});

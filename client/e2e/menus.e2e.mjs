// The title and world screens and the world records, played in a real browser.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { newPlayer, sharedSession } from './harness.mjs';
import { NOTICES } from '../src/shell/page-notice.js';

const session = sharedSession();

const EMPTY_LIST = 'No worlds yet. Fill the form on the left and press Create.';
const LIMIT_ALERT = 'Max 3 worlds. Delete one to create another.';
const NAME_ALERT = 'World with this name already exists.';
const HUD_AT_LOAD = 'HP: 20 | FPS: -- | Mode: creative | Block: stone | Fly: off';
const record = (name, more = {}) => JSON.stringify({ name, mode: 'creative', seed: 1, mp: 'sp', playerName: 'Player', ...more });

// A player on the main page once its script has run. items: local storage to
// start with; random: a fixed value for Math.random. Dialogs are recorded;
// a confirm is answered with player.confirmAnswer.
async function openMain(t, { items = {}, random, viewport } = {}) {
  const player = await newPlayer(session.browser, { viewport });
  t.after(() => player.context.close());
  if (random !== undefined) await player.context.addInitScript((r) => { Math.random = () => r; }, random);
  const { page } = player;
  Object.assign(player, { dialogs: [], confirmAnswer: false });
  page.on('dialog', (dialog) => {
    player.dialogs.push(`${dialog.type()}: ${dialog.message()}`);
    return dialog.type() === 'confirm' && player.confirmAnswer ? dialog.accept() : dialog.dismiss();
  });
  await page.goto(session.launcher.url);
  await page.waitForSelector('html[data-client="main"]', { state: 'attached' });
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, items);
  return player;
}
const toWorldScreen = (page) => page.click('#btnPlay1');
// Fills the create form and presses Create. A nickname is typed through the
// join panel, before the final multiplayer choice.
async function createWorld(page, { name = '', mode = 'survival', seed = '', mp = 'sp', nickname }) {
  if (nickname !== undefined) {
    await page.selectOption('#cwMP', 'join');
    await page.fill('#joinName', nickname);
  }
  await page.fill('#cwName', name);
  await page.selectOption('#cwMode', mode);
  await page.fill('#cwSeed', seed);
  await page.selectOption('#cwMP', mp);
  await page.click('#btnCreate');
}
const listRows = (page) =>
  page.$$eval('#worldList > .wrow', (rows) => rows.map((row) => [row.querySelector('.wname').textContent, row.querySelector('.wmeta').textContent]));
const worldItems = (page) =>
  page.evaluate(() => Object.fromEntries(Object.keys(localStorage).filter((k) => k.startsWith('bkt_world_')).map((k) => [k, localStorage.getItem(k)])));
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const rowButton = (page, row, label) => page.locator('#worldList > .wrow').nth(row).getByRole('button', { name: label });
const slotsLine = (page) => page.textContent('#cwCount');

describe('title screen', () => {
  test('shows the title, PLAY, EXIT and the version above the HUD at its load values', async (t) => {
    const { page } = await openMain(t);
    const innerTexts = [
      ['#menuTitle .title', 'BLOKKIT\nZIDA'], ['#btnPlay1', 'PLAY'], ['#btnExit1', 'EXIT'], ['#menuTitle .version', '(1.1.9)'],
      ['#hud', HUD_AT_LOAD], ['#hint', 'Click canvas to lock cursor • RMB drag-look • E = inventory'],
    ];
    for (const [selector, text] of innerTexts) assert.equal(await page.innerText(selector), text, selector);
    assert.deepEqual(await texts(page, '#debug span'), ['0', '0', '0', '0,0', '--']);
    for (const id of ['menuWorld', 'debug', 'breakWrap']) assert.equal(await page.isHidden(`#${id}`), true, id);
    const styles = [
      ['body', 'fontFamily', 'Impact, "Segoe UI", Inter, Arial'], ['body', 'overflow', 'hidden'], ['body', 'marginTop', '0px'],
      ['#menuTitle .title', 'fontSize', '110px'], ['#btnPlay1', 'width', '560px'], ['#btnPlay1', 'fontSize', '64px'],
      ['#btnPlay1', 'borderTop', '4px solid rgb(255, 255, 255)'], ['#menuTitle', 'zIndex', '10'], ['#debug', 'zIndex', '10'],
      ['#hud', 'zIndex', '8'], ['#hotbar', 'zIndex', '8'], ['#waterFX', 'zIndex', '7'], ['#waterFX', 'opacity', '0'], ['#vignette', 'zIndex', '6'],
    ];
    for (const [selector, property, value] of styles) {
      assert.equal(await page.$eval(selector, (node, p) => getComputedStyle(node)[p], property), value, `${selector} ${property}`);
    }
    const canvas = await page.evaluate(() => {
      const style = getComputedStyle(document.body.appendChild(document.createElement('canvas')));
      return [style.display, style.width, style.height];
    });
    assert.deepEqual(canvas, ['block', '1280px', '720px']);
    // The hint and a long status line, side by side, without covering each other.
    await page.$eval('#bname', (b) => { b.textContent = 'wooden_pickaxe'; });
    const [hud, hint] = await Promise.all(['#hud', '#hint'].map((s) => page.$eval(s, (n) => n.getBoundingClientRect().toJSON())));
    assert.ok(hud.right <= hint.left || hud.bottom <= hint.top, `status line ${JSON.stringify(hud)}, hint ${JSON.stringify(hint)}`);
  });

  test('EXIT asks the browser to close the window and the page stays', async (t) => {
    const { page } = await openMain(t);
    await page.evaluate(() => { window.close = () => { window.closeAsked = true; }; });
    await page.click('#btnExit1');
    assert.equal(await page.evaluate(() => window.closeAsked), true);
    assert.equal(await page.isVisible('#menuTitle'), true);
  });
});

describe('world screen', () => {
  test('PLAY shows the create form, the notes and the empty list with its slots line', async (t) => {
    const { page } = await openMain(t);
    await toWorldScreen(page);
    assert.equal(await page.isHidden('#menuTitle'), true);
    assert.equal(await page.innerText('#menuWorld h1'), 'WORLD');
    assert.deepEqual(await texts(page, '#menuWorld .lbl'), [
      'Name', 'Mode', 'Seed', 'Multiplayer', 'Room code: ----', 'Your nickname', 'Enter 4-digit host code', 'World slots used: 0/3',
    ]);
    const fields = await page.$$eval('#menuWorld input', (inputs) => inputs.map((i) => [i.id, i.placeholder, i.maxLength]));
    assert.deepEqual(fields, [['cwName', 'world_1234', -1], ['cwSeed', 'random', -1], ['joinName', 'Player', 16], ['joinCode', '1234', 4]]);
    const choices = (id) => page.$eval(id, (s) => [s.value, [...s.options].map((o) => `${o.value}=${o.text}`)]);
    assert.deepEqual(await choices('#cwMode'), ['survival', ['survival=Survival (2×2 craft, E)', 'creative=Creative']]);
    assert.deepEqual(await choices('#cwMP'), ['sp', ['sp=Singleplayer', 'host=Multiplayer — Host', 'join=Multiplayer — Join']]);
    assert.deepEqual(await texts(page, '#menuWorld .panel button'), ['Start hosting', 'Stop', 'Join', 'Create', 'Random', 'Cancel']);
    assert.deepEqual(await page.$$eval('#menuWorld h2', (hs) => hs.map((h) => h.innerText)), ['CREATE\nWORLD', '1.1.9 Fix']);
    assert.equal(await page.textContent('.panel:last-child p'),
      'Brak dziur (bez EPS), naprawione skróty obiektów, Host/Join (nick+kod 4-cyfry), woda nieniszczalna + rozlew, spadanie luzem, survival (kamień 10 s), kapsuła ukryta, max 3 światy.');
    assert.deepEqual(await texts(page, '#worldList > *'), [EMPTY_LIST]);
    assert.deepEqual(await texts(page, '#worldList b'), ['Create']);
  });

  test('the multiplayer choice shows exactly its own panel', async (t) => {
    const { page } = await openMain(t);
    await toWorldScreen(page);
    for (const [mp, host, join] of [['host', true, false], ['join', false, true], ['sp', false, false]]) {
      await page.selectOption('#cwMP', mp);
      assert.deepEqual([await page.isVisible('#mpHost'), await page.isVisible('#mpJoin')], [host, join], mp);
    }
  });

  test('panels by window width, and each world row on one line with a long name cut short', async (t) => {
    const LONG = 'a_world_whose_name_is_longer_than_any_row';
    const items = { bkt_world_world_1234: record('world_1234', { seed: 2147483646 }), [`bkt_world_${LONG}`]: record(LONG) };
    // Where the notes panel stands: a third column, under the list, or under
    // both other panels; just below each box's widest size, the box still
    // keeps off the window's sides.
    for (const [width, notes] of [[1920, 'third column'], [1550, 'third column'], [1280, 'under the list'], [1150, 'under the list'], [1099, 'one column']]) {
      const { page } = await openMain(t, { items, viewport: { width, height: 600 } });
      await toWorldScreen(page);
      const box = await page.$eval('.worldBox', (b) => b.getBoundingClientRect().toJSON());
      assert.ok(box.left >= 16 && width - box.right >= 16, `${width} px: box from ${box.left} to ${box.right}`);
      const [create, list, note] = await page.$$eval('.panels > .panel', (panels) => panels.map((p) => p.getBoundingClientRect().toJSON()));
      const placed = {
        'third column': create.top === list.top && list.top === note.top && create.width === 320 && note.width === 360,
        'under the list': create.top === list.top && note.left === list.left && note.top > list.bottom,
        'one column': create.left === list.left && list.left === note.left && note.top > list.bottom && list.top > create.bottom,
      };
      assert.equal(placed[notes], true, `${width} px: ${JSON.stringify([create, list, note])}`);
      await page.locator('#centerPanel').scrollIntoViewIfNeeded();
      const rows = await page.$$eval('#worldList > .wrow', (nodes) =>
        nodes.map((row) => {
          const name = row.querySelector('.wname');
          const boxes = ['.thumb', '.wname', '.rbtn:not(.del)', '.rbtn.del'].map((s) => row.querySelector(s).getBoundingClientRect());
          const thumb = boxes[0];
          return {
            name: name.textContent,
            oneLine: boxes.every((b, i) => b.top + b.height / 2 > thumb.top && b.top + b.height / 2 < thumb.bottom && (i === 0 || b.left >= boxes[i - 1].right)),
            nameHeight: name.getBoundingClientRect().height,
            cut: name.scrollWidth > name.clientWidth,
          };
        }),
      );
      assert.deepEqual(rows, [
        { name: LONG, oneLine: true, nameHeight: 36, cut: true },
        { name: 'world_1234', oneLine: true, nameHeight: 36, cut: false },
      ], `${width} px`);
      const inView = await page.$eval('#centerPanel', (p) => p.getBoundingClientRect().top < innerHeight);
      assert.equal(inView, true, `${width} px`);
    }
  });
});

describe('world records', () => {
  test('Create stores records that the list shows in key order and as plain text, up to three', async (t) => {
    const { page, dialogs } = await openMain(t, { random: 0.5 });
    await toWorldScreen(page);
    await createWorld(page, { name: 'world_9', seed: '3.7' });
    await createWorld(page, { name: '  <b>x</b> ', seed: 'abc', mp: 'host', nickname: ' Ann ' });
    await createWorld(page, { name: 'World', mode: 'creative', seed: '' });
    assert.deepEqual(await listRows(page), [
      ['<b>x</b>', 'mode: survival • mp: host • seed: null'],
      ['World', 'mode: creative • mp: sp • seed: 1073741823'],
      ['world_9', 'mode: survival • mp: sp • seed: 3'],
    ]);
    assert.equal(await page.locator('#worldList b').count(), 0);
    const stored = {
      'bkt_world_<b>x</b>': '{"name":"<b>x</b>","mode":"survival","seed":null,"mp":"host","playerName":" Ann "}',
      bkt_world_World: '{"name":"World","mode":"creative","seed":1073741823,"mp":"sp","playerName":" Ann "}',
      bkt_world_world_9: '{"name":"world_9","mode":"survival","seed":3,"mp":"sp","playerName":"Player"}',
    };
    assert.deepEqual(await worldItems(page), stored);
    assert.equal(await slotsLine(page), 'World slots used: 3/3');
    assert.equal(await page.inputValue('#cwName'), 'World');
    await createWorld(page, { name: 'fourth' });
    assert.deepEqual(dialogs, [`alert: ${LIMIT_ALERT}`]);
    assert.deepEqual(await worldItems(page), stored);
  });

  test('blanks give the empty name shown as "world"; a taken name is refused; Delete asks first', async (t) => {
    const player = await openMain(t);
    const { page, dialogs } = player;
    await toWorldScreen(page);
    await createWorld(page, { name: '   ', seed: '0042x' });
    await createWorld(page, { name: ' ', seed: '2' });
    assert.deepEqual(dialogs, [`alert: ${NAME_ALERT}`]);
    const onlyRow = [['world', 'mode: survival • mp: sp • seed: 42']];
    assert.deepEqual(await listRows(page), onlyRow);
    await rowButton(page, 0, 'Delete').click();
    assert.equal(dialogs.at(-1), 'confirm: Delete ""?');
    assert.deepEqual(await listRows(page), onlyRow);
    player.confirmAnswer = true;
    await rowButton(page, 0, 'Delete').click();
    assert.deepEqual(await worldItems(page), {});
    assert.deepEqual(await texts(page, '#worldList > *'), [EMPTY_LIST]);
    assert.equal(await slotsLine(page), 'World slots used: 0/3');
  });

  test('unreadable records fill slots without rows; a row deletes its own key', async (t) => {
    const items = { bkt_world_a: record('a'), bkt_world_b: 'not json', bkt_world_c: record('a') };
    const player = await openMain(t, { items });
    const { page, dialogs } = player;
    await toWorldScreen(page);
    assert.deepEqual(await listRows(page), [['a', 'mode: creative • mp: sp • seed: 1'], ['a', 'mode: creative • mp: sp • seed: 1']]);
    assert.equal(await slotsLine(page), 'World slots used: 3/3');
    await createWorld(page, { name: 'd' });
    assert.deepEqual(dialogs, [`alert: ${LIMIT_ALERT}`]);
    player.confirmAnswer = true;
    await rowButton(page, 1, 'Delete').click();
    await rowButton(page, 0, 'Delete').click();
    assert.deepEqual(dialogs.slice(1), ['confirm: Delete "c"?', 'confirm: Delete "a"?']);
    assert.deepEqual(await worldItems(page), { bkt_world_b: 'not json' });
    assert.deepEqual(await page.$$eval('#worldList > *', (nodes) => nodes.length), 0);
    assert.equal(await slotsLine(page), 'World slots used: 1/3');
  });

  test('Random fills name and seed only; Cancel keeps the form and rebuilds the list', async (t) => {
    const { page } = await openMain(t, { random: 0.5 });
    await toWorldScreen(page);
    await page.selectOption('#cwMode', 'creative');
    await page.selectOption('#cwMP', 'join');
    await page.click('#btnRand');
    const form = () => Promise.all(['#cwName', '#cwMode', '#cwSeed', '#cwMP'].map((s) => page.inputValue(s)));
    assert.deepEqual(await form(), ['world_5500', 'creative', '1073741823', 'join']);
    await page.evaluate((text) => localStorage.setItem('bkt_world_late', text), record('late'));
    await page.click('#btnCancel');
    assert.deepEqual(await listRows(page), [['late', 'mode: creative • mp: sp • seed: 1']]);
    assert.deepEqual(await form(), ['world_5500', 'creative', '1073741823', 'join']);
  });

  test("a row's Play hides the menus and starts its world", async (t) => {
    const { page } = await openMain(t, { items: { bkt_world_w: record('w', { mode: 'survival' }) } });
    await toWorldScreen(page);
    await rowButton(page, 0, 'Play').click();
    await page.waitForFunction(() => document.querySelector('#modeLbl').textContent === 'survival');
    assert.deepEqual([await page.isHidden('#menuTitle'), await page.isHidden('#menuWorld')], [true, true]);
    // The mode is written before the view exists: the world stands once the
    // first frame takes "Generating world…" away. A start that fails puts its
    // own notice in its place at once, so the wait ends then too.
    await page.waitForFunction((generating) => [...document.querySelectorAll('.pageNotice')].every((n) => n.textContent !== generating),
      NOTICES.generating, { timeout: 120_000 });
    assert.deepEqual(await texts(page, '.pageNotice'), []);
    assert.equal(await page.locator('canvas').count(), 1);
  });
});

describe('keys', () => {
  test('F3 toggles the debug panel above both menus and suppresses the browser action', async (t) => {
    const { page } = await openMain(t);
    await page.evaluate(() => window.addEventListener('keydown', (e) => { window.lastPrevented = e.defaultPrevented; }));
    for (const screen of ['#menuTitle', '#menuWorld']) {
      if (screen === '#menuWorld') await toWorldScreen(page);
      await page.keyboard.press('F3');
      assert.equal(await page.evaluate(() => window.lastPrevented), true);
      const onTop = await page.$eval('#debug', (panel) => {
        const box = panel.getBoundingClientRect();
        return panel.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
      });
      assert.equal(onTop, true, screen);
      await page.keyboard.press('F3');
      assert.equal(await page.isHidden('#debug'), true, screen);
    }
  });
});

describe('keys in text fields', () => {
  test('"e5" typed into the name field stays text: the inventory stays shut and the selection unchanged', async (t) => {
    const { page } = await openMain(t);
    await toWorldScreen(page);
    await page.fill('#cwName', '');
    await page.type('#cwName', 'e5');
    assert.equal(await page.inputValue('#cwName'), 'e5');
    assert.equal(await page.isHidden('#inv'), true);
    assert.equal(await page.textContent('#bname'), 'stone');
  });
});

describe('both pages of one launcher', () => {
  test('the lite page reads the records the main page wrote', async (t) => {
    const { context, page } = await openMain(t);
    await toWorldScreen(page);
    await createWorld(page, { name: 'shared', seed: '5' });
    const lite = await context.newPage();
    await lite.goto(`${session.launcher.url}sounds/`);
    await lite.waitForSelector('html[data-client="lite"]', { state: 'attached' });
    assert.equal(await lite.evaluate(() => localStorage.getItem('bkt_world_shared')),
      '{"name":"shared","mode":"survival","seed":5,"mp":"sp","playerName":"Player"}');
  });
});

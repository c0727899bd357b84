// The studio page driven as a user drives it, against the built termsim on
// the desk script: keys, scanner, breakpoints and steps, a variable edited
// and used, the serial monitor, the printer's roll, downloads, refusals,
// the layout at two widths, and the end of termsim.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as studio from './harness.mjs';

// The desk in a folder of its own: the page saves variables files there.
const desk = mkdtempSync(path.join(tmpdir(), 'studio-desk-'));
cpSync(path.join(studio.root, 'tests/browser/desk'), desk, { recursive: true });
let context;
before(async () => { context = await studio.openBrowser(); });
after(async () => { await context?.closeAll(); rmSync(desk, { recursive: true, force: true }); });

const lineOf = (text) =>
  readFileSync(path.join(desk, 'desk.tsim'), 'latin1').split('\n').findIndex((line) => line.startsWith(text)) + 1;
const current = (page) => page.$eval('#script .current', (item) =>
  ({ line: Number(item.dataset.line), before: item.classList.contains('before') }));

async function waitVariable(page, number, text) {
  await page.waitForFunction(([n, t]) =>
    document.querySelector(`#vars tr[data-number="${n}"] .var-text`)?.dataset.text === t, [number, text]);
}

test('a user runs the desk script from the page alone', async (t) => {
  const run = await studio.startStudio(path.join(desk, 'desk.tsim'), [], desk);
  const page = await studio.openPage(context, run.url);
  const printLine = lineOf('**PRINT');
  const readLine = lineOf('**READ S');

  await t.test('breakpoints toggle on the line numbers, by click and by key', async () => {
    await page.click(`#script li[data-line="${printLine}"] .ln`);
    await page.focus(`#script li[data-line="${readLine}"] .ln`);
    await page.keyboard.press('F9');
    for (const line of [printLine, readLine])
      await page.waitForSelector(`#script li[data-line="${line}"].breakpoint .ln[aria-pressed="true"]`);
  });

  await t.test('a line without a step offers no breakpoint, by click or by key', async () => {
    assert.equal(await page.$('#script li[data-line="1"] button'), null);
    assert.equal(await page.textContent('#script li[data-line="1"] .ln'), '1');
    await page.click('#script li[data-line="1"] .ln');
    await page.click('#script li[data-line="1"] code');
    await page.keyboard.press('F9');
    await page.waitForTimeout(200);
    assert.equal(await page.$('#script li[data-line="1"].breakpoint'), null);
    assert.ok(!(await page.textContent('#status')).startsWith('refused: '));
  });

  await t.test('keys from the PC keyboard and the keypad fill the READ C field', async () => {
    await page.keyboard.press('Alt+d');
    await page.keyboard.press('F8');
    await studio.settled(page, { line: lineOf('**READ C ITEM') });
    assert.deepEqual(await current(page), { line: lineOf('**READ C ITEM'), before: false });
    await studio.typeText(page, '4$');
    await studio.pressKey(page, '7');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#display .row:first-child .cell'),
      (cell) => cell.textContent).join('').startsWith('4$7_'));
    await studio.pressKey(page, 'ENTER');
    await waitVariable(page, 10, '4$7');
  });

  await t.test('a scanned packet fills the scanner field', async () => {
    await studio.settled(page, { line: lineOf('**READ C CODE') });
    await studio.scan(page, '4006381333931');
    await waitVariable(page, 12, '4006381333931');
    assert.equal((await studio.displayRows(page))[1].trimEnd(), '4006381333931');
  });

  await t.test('the run stops at the breakpoint, marked as before its line', async () => {
    const shown = await studio.settled(page, { line: printLine });
    assert.equal(shown.run, 'paused');
    assert.deepEqual(await current(page), { line: printLine, before: true });
    assert.equal(await page.textContent('#roll'), '');
  });

  await t.test('a variable edited in the table is what the module prints', async () => {
    await page.click('#vars tr[data-number="20"] .var-text');
    await page.fill('#vars .var-input', 'SLIP 2');
    await page.press('#vars .var-input', 'Enter');
    await waitVariable(page, 20, 'SLIP 2');
    await studio.setVariable(page, 30, 'SET');
    await waitVariable(page, 30, 'SET');
    await page.click('#step');
    await page.waitForFunction((line) => document.querySelector('#script .current')?.dataset.line === String(line),
                               printLine + 1);
    assert.equal(await page.textContent('#roll'), 'SLIP 2');
    assert.equal(await studio.serialShown(page, 1, 'out'), '');
  });

  await t.test('the serial monitor shows what went out and the answer sent in', async () => {
    await page.click('#run');
    await page.waitForFunction((line) => document.querySelector('#script .current')?.dataset.line === String(line),
                               readLine);
    assert.equal(await studio.serialShown(page, 1, 'out'), 'SLIP 2');
    await studio.sendSerial(page, 1, 'OK\r');
    await page.waitForFunction(() => document.querySelector('.serial-log[data-port="1"] .serial-line.in .text')?.textContent === 'OK\\r');
    await page.click(`.port[data-port="1"] .view-toggle`);
    assert.equal(await studio.serialShown(page, 1, 'in'), '4F 4B 0D');
    await page.click('#continue');
    await page.waitForSelector('#outcome[data-status="passed"]');
    await waitVariable(page, 21, 'OK\\r');
    assert.match(await page.textContent('#expectations'), /^held 4, failed 0/);
  });

  await t.test('the variables save to a file in the script\'s folder and load from one', async () => {
    await page.fill('#varFile', 'saved.txt');
    await page.click('#saveVars');
    await page.waitForFunction(() => document.querySelector('#status').textContent === 'variables saved to saved.txt');
    assert.match(readFileSync(path.join(desk, 'saved.txt'), 'latin1'), /^20 SLIP 2$/m);
    writeFileSync(path.join(desk, 'more.txt'), '77 LOADED\n');
    await page.fill('#varFile', 'more.txt');
    await page.click('#loadVars');
    await waitVariable(page, 77, 'LOADED');
    await page.fill('#varFile', '../out.txt');
    await page.click('#saveVars');
    await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('refused: '));
  });

  await t.test('the transcript downloads as text and as JSON', async () => {
    const text = await studio.download(page, '#downloadText');
    assert.equal(text.name, 'desk.txt');
    // The page's edit of variable 20 is input, listed where it took effect.
    assert.match(text.content, /line 12: 22PRINT VAR 020 COMPLAIN\n {2}input at [\d.]+s: var 20 "SLIP 2"\n(?: {2}input at .*\n)* {2}printed "SLIP 2"/);
    assert.match(text.content, /expectations: 4 held, 0 failed\npassed at /);
    const json = await studio.download(page, '#downloadJson');
    assert.equal(json.name, 'desk.json');
    const parsed = JSON.parse(json.content);
    assert.deepEqual(parsed.expectations, { held: 4, failed: 0 });
    assert.equal(parsed.outcome.status, 'passed');
  });

  await t.test('the page at 1280 x 800, 600 x 900 and 420 x 800 has no sideways overflow, the display every column in view', async () => {
    for (const [width, height] of [[1280, 800], [600, 900], [420, 800]]) {
      await page.setViewportSize({ width, height });
      const { scroll, client, display } = await page.evaluate(() => {
        const cells = document.querySelector('#display');
        return { scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth,
                 display: cells.scrollWidth - cells.clientWidth };
      });
      assert.ok(scroll <= client, `${width} x ${height}: ${scroll} wide in ${client}`);
      assert.equal(display, 0, `${width} x ${height}: the display's rows scroll sideways`);
    }
  });

  await t.test('SIGTERM after the end ends termsim at once with the run\'s exit status', async () => {
    const exitStatus = Number(await page.getAttribute('#outcome', 'data-exit-status'));
    const stopped = await studio.stopStudio(run);
    assert.deepEqual(stopped.exit, { code: exitStatus, signal: null });
    assert.ok(stopped.ms < 2000, `ended after ${stopped.ms} ms`);
  });

  await t.test('the page says the connection is lost', async () => {
    await page.waitForFunction(() => document.body.classList.contains('lost'));
    assert.match(await page.textContent('#connection'), /connection lost/);
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the printer fault toggles show the faults the state holds', async () => {
  const run = await studio.startStudio(path.join(desk, 'desk.tsim'), [], desk);
  try {
    const page = await studio.openPage(context, run.url);
    const pressed = () => page.$$eval('#faults [aria-pressed="true"]', (nodes) => nodes.map((n) => n.dataset.fault));
    await page.click('#faults [data-fault="out-of-paper"]');
    await page.click('#faults [data-fault="buffer-full"]');
    await page.waitForFunction(() => document.querySelectorAll('#faults [aria-pressed="true"]').length === 2);
    assert.deepEqual(await pressed(), ['out-of-paper', 'buffer-full']);
    await page.click('#faults [data-fault="out-of-paper"]');
    await page.waitForFunction(() => document.querySelectorAll('#faults [aria-pressed="true"]').length === 1);
    assert.deepEqual(await pressed(), ['buffer-full']);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await studio.stopStudio(run);
  }
});

// A script of its own with a finding and an expectation that fails: the
// failure stands beside its line, the outcome names the line, and both come
// back whole on a page opened anew; the serial panes say whose bytes they
// show; a narrow page's header leads to the run's controls.
test('a failed expectation is marked on its line, also on a page reloaded', async () => {
  writeFileSync(path.join(desk, 'fails.tsim'), [
    '@label unused',
    '**READ C NAME W=12 MODE=KS AT 01, 01 TIME=000 VAR=010',
    '@expect var 10 "ALICE"',
    '@expect var 10 "BOB"',
    '',
  ].join('\n'));
  const run = await studio.startStudio(path.join(desk, 'fails.tsim'), ['--serial2', 'pty'], desk);
  try {
    let page = await studio.openPage(context, run.url);
    assert.equal(await page.textContent('#checked'), '0 errors, 1 warning');
    const legends = await page.$$eval('.port .legend', (nodes) => nodes.map((n) => n.textContent));
    assert.deepEqual(legends, Array(2).fill('→ sent by the terminal · ← received by the terminal'));
    // In one column the run is far below the display: the header's link and
    // one Tab reach its Run button.
    await page.setViewportSize({ width: 420, height: 800 });
    await page.click('.jump a[href="#runHead"]');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'run');
    await page.keyboard.press('Enter');
    await studio.settled(page, { line: 2 });
    await studio.typeText(page, 'BOB');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#outcome[data-status="failed"]');
    for (let opened = 0; opened < 2; ++opened) {
      const marked = await page.$$eval('#script .line.failed', (items) =>
        items.map((item) => [Number(item.dataset.line), item.querySelector('.diagnostic.failed').textContent]));
      assert.deepEqual(marked, [[3, 'failed: expected "ALICE", actual "BOB"']]);
      assert.equal(await page.textContent('#outcome'),
                   'ended failed: the expectation at line 3 failed (exit status 1)');
      assert.deepEqual(page.errors, []);
      await page.close();
      if (opened === 0) page = await studio.openPage(context, run.url);
    }
  } finally {
    await studio.stopStudio(run);
  }
});

// At 1x the clock the page shows moves with the wall clock while a record
// waits, and a delay is lived through before the clock passes it: a read
// that gives up after 3 s of silence, then a 2 s delay, end 5 s after Run.
test('at 1x the shown clock keeps to the wall clock', async () => {
  writeFileSync(path.join(desk, 'slow.tsim'), [
    '**READ S SERIAL_1 VAR 021 CHAR 013 TIMEOUT 003 LENGTH 040',
    '13V_DELAY 00200',
    '',
  ].join('\n'));
  const run = await studio.startStudio(path.join(desk, 'slow.tsim'), [], desk);
  try {
    const page = await studio.openPage(context, run.url);
    await page.selectOption('#speed', '1x');
    await page.waitForTimeout(200);
    const started = Date.now();
    await page.click('#run');
    await page.waitForTimeout(1500);
    const waiting = await studio.runShown(page);
    assert.equal(waiting.text, 'running inside line 1');
    assert.ok(waiting.ms >= 300 && waiting.ms < 3000, `the clock at ${waiting.ms} ms after 1.5 s`);
    await page.waitForSelector('#outcome[data-status="passed"]', { timeout: 15000 });
    assert.ok(Date.now() - started >= 4500, `ended ${Date.now() - started} ms after Run`);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await studio.stopStudio(run);
  }
});

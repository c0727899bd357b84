// The studio as a workbench: the clock waits for the person at the
// default speed, a pause inside the printer's error box at 1x holds the
// box and the clock, Restart and Reload run the script again (a script
// that does not load opens all the same), the page cannot save over the
// script, and axe-core finds no serious fault on the page's states.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as studio from './harness.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const folder = mkdtempSync(path.join(tmpdir(), 'studio-workbench-'));
for (const name of ['goods-receiving', 'stock-count'])
  cpSync(path.join(studio.root, 'examples', name), path.join(folder, name), { recursive: true });
let context;
before(async () => { context = await studio.openBrowser(); });
after(async () => { await context?.closeAll(); rmSync(folder, { recursive: true, force: true }); });

const clockMs = (page) => page.$eval('#clock', (node) => Number(node.dataset.ms));
const lineOf = (file, text) =>
  readFileSync(file, 'latin1').split('\n').findIndex((line) => line.startsWith(text)) + 1;

// axe-core's serious and critical findings on the page as it is now.
async function seriousFindings(page, state) {
  // Evaluated through the browser's debugging protocol, which the page's
  // policy (its own scripts only) does not stop.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  assert.deepEqual(found, [], `axe-core on the page ${state}`);
}

test('the clock waits for the person: a timed field at the default speed, keys in a field without time-out', async () => {
  const goods = path.join(folder, 'goods-receiving');
  let run = await studio.startStudio('goods-receiving.tsim', ['--validation', 'validation', '--vars', 'vars'], goods);
  try {
    const page = await studio.openPage(context, run.url);
    await seriousFindings(page, 'before the first step');
    const field = lineOf(path.join(goods, 'goods-receiving.tsim'), '**READ C ITEM');
    await page.click('#run');
    await studio.settled(page, { line: field });
    await page.waitForTimeout(3000);
    const shown = await studio.runShown(page);
    assert.equal(shown.run, 'running');
    assert.match(shown.text, new RegExp(`^running inside line ${field} .*waits for input`));
    assert.ok(shown.ms < 60000, `the 60 s field timed out: the clock at ${shown.ms} ms`);
    assert.equal(await page.getAttribute('#outcome', 'data-status'), '');
    await seriousFindings(page, 'while the module waits for input');
    await page.close();
  } finally {
    await studio.stopStudio(run);
  }

  run = await studio.startStudio('stock-count.tsim', [], path.join(folder, 'stock-count'));
  try {
    const page = await studio.openPage(context, run.url);
    await page.click('#run');
    await studio.settled(page, { line: 9 });
    const before = await clockMs(page);
    await studio.typeText(page, 'abcdefghij');
    await page.focus('#display');
    for (let i = 0; i < 10; ++i) await page.keyboard.press('Backspace');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#display .row:first-child .cell'),
      (cell) => cell.textContent).join('').startsWith('__________'));
    const moved = (await clockMs(page)) - before;
    assert.ok(moved < 5000, `20 keys moved the clock by ${moved} ms`);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await studio.stopStudio(run);
  }
});

test('at 1x a pause inside the printer\'s error box holds the box and the clock; Continue goes on', async () => {
  writeFileSync(path.join(folder, 'label.tsim'), '@set 1 "LABEL"\n**PRINT VAR 001 COMPLAIN\n');
  const run = await studio.startStudio(path.join(folder, 'label.tsim'), [], folder);
  try {
    const page = await studio.openPage(context, run.url);
    await page.selectOption('#speed', '1x');
    await page.click('#faults [data-fault="out-of-paper"]');
    await page.waitForSelector('#faults [data-fault="out-of-paper"][aria-pressed="true"]');
    await page.click('#run');
    await page.waitForFunction(() => document.querySelector('#display .row .row-text').textContent.includes('Printer Error'));
    await page.click('#pause');
    const paused = await studio.settled(page);
    assert.equal(paused.run, 'paused');
    const rows = await studio.displayRows(page);
    assert.match(rows[0], /^Printer Error/);
    await page.waitForTimeout(2500);
    assert.deepEqual(await studio.displayRows(page), rows, 'the box went while paused');
    assert.equal(await clockMs(page), paused.ms, 'the clock moved while paused');
    await seriousFindings(page, 'paused inside a record');
    await page.click('#faults [data-fault="out-of-paper"]');
    await page.click('#continue');
    await page.waitForSelector('#outcome[data-status="passed"]', { timeout: 20000 });
    assert.ok((await clockMs(page)) > paused.ms);
    assert.equal(await page.textContent('#roll'), 'LABEL');
    await seriousFindings(page, 'after the end');
    // After the end the input controls are off, and a key typed says why.
    assert.equal(await page.isDisabled('#keypad [data-key="ENTER"]'), true);
    await studio.typeText(page, '1');
    await page.waitForFunction(() => document.querySelector('#status').textContent.includes('the run has ended'));
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await studio.stopStudio(run);
  }
});

test('Restart runs the script again; Reload reads it anew, breakpoints kept; a script that does not load opens', async () => {
  const script = path.join(folder, 'again.tsim');
  writeFileSync(script, '**READ C ITEM W=10 MODE=KS AT 01, 01 TIME=000 VAR=010\n@expect var 10 "7"\n');
  const run = await studio.startStudio(script, [], folder);
  try {
    let page = await studio.openPage(context, run.url);
    await page.click('#script li[data-line="2"] .ln');
    await page.waitForSelector('#script li[data-line="2"].breakpoint');
    await page.click('#run');
    await studio.settled(page, { line: 1 });
    await studio.typeText(page, '7');
    await page.keyboard.press('Enter');
    await studio.settled(page, { line: 2 });
    // A button that starts the studio anew; resolves once the page has the
    // new studio's hello and first state.
    const anew = async (button) => {
      const hellos = await page.evaluate(() => Number(document.body.dataset.hellos));
      await page.click(button);
      await page.waitForFunction((before) => Number(document.body.dataset.hellos) > before &&
        / · before the first step$/.test(document.querySelector('#runState').textContent),
      hellos);
    };
    await anew('#restart');
    assert.equal(await page.$('#vars tr'), null, 'the variables of the run before');
    assert.ok(await page.$('#script li[data-line="2"].breakpoint'), 'the breakpoint went');

    // The script on disk changes: Restart runs the text it ran, Reload the new one.
    writeFileSync(script, '# a line more\n**READ C ITEM W=10 MODE=KS AT 01, 01 TIME=000 VAR=010\n' +
                  '@expect var 10 "7"\n@set 1 "X"\n');
    await anew('#restart');
    assert.equal(await page.$$eval('#script li', (items) => items.length), 2, 'Restart read the file anew');
    await anew('#reload');
    assert.equal(await page.$$eval('#script li', (items) => items.length), 4);
    assert.ok(await page.$('#script li[data-line="2"].breakpoint'), 'a breakpoint on a line that still holds a step');

    // A script that does not load: it opens, its error on its line; mended, it runs.
    writeFileSync(script, '@on 2 goto nowhere\n**READ C ITEM W=10 MODE=KS AT 01, 01 TIME=000 VAR=010\n');
    await page.click('#reload');
    await page.waitForFunction(() => !document.querySelector('#loadError').hidden);
    assert.match(await page.textContent('#loadError'), /nowhere/);
    assert.match(await page.textContent('#script li[data-line="1"]'), /error/);
    assert.equal(await page.getAttribute('#outcome', 'data-status'), 'input error');
    await seriousFindings(page, 'of a script that does not load');
    writeFileSync(script, '@set 1 "MENDED"\n');
    await anew('#reload');
    await page.click('#run');
    await page.waitForSelector('#outcome[data-status="passed"]');
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await studio.stopStudio(run);
  }
});

test('Save over the script is refused and the script stays; a variables file is replaced once confirmed', async () => {
  const goods = path.join(folder, 'goods-receiving');
  const script = path.join(goods, 'goods-receiving.tsim');
  const text = readFileSync(script, 'latin1');
  const run = await studio.startStudio('goods-receiving.tsim', ['--validation', 'validation', '--vars', 'vars'], goods);
  try {
    const page = await studio.openPage(context, run.url);
    for (const name of ['goods-receiving.tsim', 'args', 'goods-receiving.events']) {
      await page.fill('#varFile', name);
      await page.click('#saveVars');
      await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('refused: '));
      assert.match(await page.textContent('#status'), /a file of this run|no variables file/, name);
    }
    assert.equal(readFileSync(script, 'latin1'), text);
    // A variables file that is there: the page asks first.
    const asked = [];
    page.on('dialog', (dialog) => { asked.push(dialog.message()); dialog.accept(); });
    await page.fill('#varFile', 'vars');
    await page.click('#saveVars');
    await page.waitForFunction(() => document.querySelector('#status').textContent === 'variables saved to vars');
    assert.deepEqual(asked, ['vars is there already: replace it with these variables?']);
    await page.close();
  } finally {
    await studio.stopStudio(run);
  }
});

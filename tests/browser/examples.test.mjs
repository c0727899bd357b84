// Each example, and the desk, run end to end through the page: the studio
// starts on the example's options less its events file, the events file's
// lines are performed with the page's controls, and the page must show the
// run ended passed with as many expectations held as a batch run of the
// example reports. The session is then saved as a test, which `termsim
// test` passes, and fails once the recorded input lacks its first event.
// The stock count, paused after its events, is also the README's
// screenshot.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync,
         writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as studio from './harness.mjs';
import { parseEvents, perform } from './events.mjs';

const folders = [
  ...readdirSync(path.join(studio.root, 'examples'), { withFileTypes: true })
    .filter((entry) => entry.isDirectory()).map((entry) => path.join(studio.root, 'examples', entry.name)),
  path.join(studio.root, 'tests/browser/desk'),
];

// The example's args file's words, with --input EVENTS taken out.
function exampleOptions(folder) {
  const file = path.join(folder, 'args');
  const all = existsSync(file) ? readFileSync(file, 'utf8').trim().split(/\s+/) : [];
  const input = all.indexOf('--input');
  return { all, studio: all.filter((_, i) => input < 0 || (i !== input && i !== input + 1)),
           events: input >= 0 ? all[input + 1] : null };
}

let context;
before(async () => { context = await studio.openBrowser(); });
after(async () => { await context?.closeAll(); });

for (const folder of folders) {
  const name = path.basename(folder);
  test(`${name} driven by the page ends as its batch run does, and saved as a test passes`, async () => {
    const script = name + '.tsim';
    const options = exampleOptions(folder);
    const batch = studio.batchRun(folder, script, options.all);
    assert.equal(batch.outcome.status, 'passed', 'the batch run of ' + name);
    // A copy of its own: the saved test goes beside the script.
    const copy = path.join(mkdtempSync(path.join(tmpdir(), 'studio-example-')), name);
    cpSync(folder, copy, { recursive: true });
    const run = await studio.startStudio(script, options.studio, copy);
    try {
      const page = await studio.openPage(context, run.url);
      const events = options.events ? parseEvents(readFileSync(path.join(folder, options.events), 'latin1')) : [];
      await perform(page, events);
      if (name === 'stock-count') await screenshot(page);
      await page.click('#run');
      await page.waitForSelector('#outcome:not([data-status=""])', { timeout: 30000 });
      if (await page.getAttribute('#outcome', 'data-status') !== 'passed') {
        const transcript = await studio.download(page, '#downloadText');
        assert.fail(`${await page.textContent('#outcome')}\n${transcript.content}`);
      }
      assert.match(await page.textContent('#expectations'),
                   new RegExp(`^held ${batch.expectations.held}, failed 0`));
      await page.click('#saveTest');
      await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('saved as a test: '));
      const saved = path.join(copy, name + '-1');
      const replay = (file) => spawnSync(studio.termsim, ['test', file], { cwd: copy, encoding: 'utf8' });
      const passed = replay(saved + '.tsim');
      assert.equal(passed.status, 0, `the saved test:\n${passed.stdout}${passed.stderr}\n` +
                   readFileSync(saved + '.tsim', 'latin1') + readFileSync(saved + '.args', 'latin1'));
      // The recorded behaviour changed: the first input does not come.
      if (events.length) {
        const lines = readFileSync(saved + '.events', 'latin1').split('\n');
        lines.splice(lines.findIndex((line) => line && !/^(#|wait )/.test(line)), 1);
        writeFileSync(saved + '.events', lines.join('\n'));
        assert.equal(replay(saved + '.tsim').status, 1, 'the saved test without its first input');
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      await studio.stopStudio(run);
      rmSync(path.dirname(copy), { recursive: true, force: true });
    }
  });
}

// One step on (the scanned code taken in), then at 1280 x 800 into the
// build folder; UPDATE_SCREENSHOT=1 copies it to docs/studio.png, the one
// the README shows.
async function screenshot(page) {
  const line = await page.$eval('#script .current', (item) => item.dataset.line);
  await page.click('#step');
  await page.waitForFunction((before) => document.querySelector('#runState').dataset.run === 'paused' &&
    document.querySelector('#script .current')?.dataset.line !== before, line);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => document.activeElement?.blur());
  const file = path.join(path.dirname(path.dirname(studio.termsim)), 'studio.png');
  await page.screenshot({ path: file });
  if (process.env.UPDATE_SCREENSHOT === '1') copyFileSync(file, path.join(studio.root, 'docs/studio.png'));
}

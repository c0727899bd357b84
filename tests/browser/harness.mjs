// The browser tests' harness: starts the built termsim's studio on a free
// port, opens its page in Debian's chromium through playwright-core, and
// reads and drives the page the way a user does (its buttons and fields).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const termsim = path.resolve(process.env.TERMSIM || path.join(root, 'build/default/termsim/termsim'));
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';

// Starts `termsim studio SCRIPT ARGS` in cwd; resolves with the process and
// the URL it prints as its first line.
export function startStudio(script, args = [], cwd = root) {
  const child = spawn(termsim, ['studio', script, ...args, '--listen', '127.0.0.1:0'],
                      { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let stdout = '';
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const end = stdout.indexOf('\n');
      if (end >= 0) resolve({ child, url: stdout.slice(0, end), stderr: () => stderr });
    });
    child.on('exit', () => reject(new Error('termsim studio ended before its URL: ' + stderr)));
  });
}

// SIGTERM, then the exit it must make within two seconds.
export async function stopStudio(studio) {
  const started = Date.now();
  studio.child.kill('SIGTERM');
  const timer = new Promise((resolve) => setTimeout(() => resolve(null), 2000));
  const exit = await Promise.race([studio.child.exited, timer]);
  if (!exit) studio.child.kill('SIGKILL');
  return { exit, ms: Date.now() - started };
}

export async function openBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'studio-browser-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath, headless: true, args, acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
  });
  context.closeAll = async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); };
  return context;
}

// One page on a studio: console errors and page errors are collected so a
// test can assert the page ran clean.
export async function openPage(context, url) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') page.errors.push(message.text()); });
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('#runState')?.dataset.run);
  return page;
}

// What the page shows, read from its elements.
export const displayRows = (page) =>
  page.$$eval('#display .row', (rows) =>
    rows.map((row) => Array.from(row.querySelectorAll('.cell'), (cell) => cell.textContent).join('')));
export const runShown = (page) => page.$eval('#runState', (node) =>
  ({ run: node.dataset.run, waits: node.dataset.waits === 'input', text: node.textContent,
     ms: Number(document.querySelector('#clock').dataset.ms) }));

// Waits until the page shows the run stopped (paused or ended) or the
// module waiting for input and, when given, at or past ms, or at line: what
// tells this stop from the one the page showed before the last action.
export async function settled(page, { ms = null, line = null } = {}, timeout = 20000) {
  await page.waitForFunction(([at, where]) => {
    const { run, waits } = document.querySelector('#runState').dataset;
    const now = Number(document.querySelector('#clock').dataset.ms);
    const current = document.querySelector('#script .current')?.dataset.line;
    if (where !== null && current !== String(where)) return false;
    return run === 'ended' || (run === 'running' && waits === 'input' && at === null) ||
      (run === 'paused' && (at === null || now >= at));
  }, [ms, line], { timeout });
  return runShown(page);
}

export async function runUntil(page, ms) {
  await page.fill('#until', String(ms));
  await page.selectOption('#untilUnit', 'ms');
  await page.click('#runUntil');
  return settled(page, { ms });
}

export async function pressKey(page, name) {
  await page.click(`#keypad [data-key="${name}"]`);
}

export async function typeText(page, text) {
  await page.focus('#display');
  await page.keyboard.type(text);
}

export async function scan(page, data, scanType = 0, flag = 0) {
  await page.fill('#scanText', escapeBytes(data));
  await page.fill('#scanType', String(scanType));
  await page.fill('#scanFlag', String(flag));
  await page.press('#scanText', 'Enter');
}

export async function sendSerial(page, port, bytes) {
  const box = `.port[data-port="${port}"] .send-text`;
  await page.fill(box, escapeBytes(bytes));
  await page.press(box, 'Enter');
}

export async function setVariable(page, number, text) {
  await page.fill('#varNumber', String(number));
  await page.fill('#varText', escapeBytes(text));
  await page.press('#varText', 'Enter');
}

export async function pulse(page, counter, steps) {
  const row = `#counters li[data-counter="${counter}"]`;
  await page.fill(`${row} input`, String(steps));
  await page.click(`${row} .plus-n`);
}

// The bytes a port's log shows going one way (text view: escaped as the
// page writes them), its lines joined.
export const serialShown = (page, port, dir) =>
  page.$$eval(`.serial-log[data-port="${port}"] .serial-line[data-dir="${dir}"] .text`,
              (nodes) => nodes.map((node) => node.textContent).join(''));

// Bytes as the page's text views and fields write them: \\ \r \n \t, other
// control bytes (C0, DEL, C1) as \xHH, the rest as themselves.
const named = { '\\': '\\\\', '\r': '\\r', '\n': '\\n', '\t': '\\t' };
export const escapeBytes = (bytes) => bytes.replace(/[\\\x00-\x1f\x7f-\x9f]/g, (c) =>
  named[c] ?? '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));

// The C escapes of termsim's files (\r \n \t \\ \" \xHH) resolved.
export function cUnescape(text) {
  return text.replace(/\\(x[0-9a-fA-F]{2}|.)/g, (_, e) =>
    e[0] === 'x' && e.length === 3 ? String.fromCharCode(parseInt(e.slice(1), 16))
                                   : ({ r: '\r', n: '\n', t: '\t' }[e] ?? e));
}

// Clicks a download button; resolves with the file's name and its text.
export async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  const chunks = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk);
  return { name: file.suggestedFilename(), content: Buffer.concat(chunks).toString('utf8') };
}

// A batch run of the same script and options, for what it reports.
export function batchRun(cwd, script, args) {
  const result = spawnSync(termsim, [script, ...args, '--json'], { cwd, encoding: 'latin1' });
  return JSON.parse(result.stdout);
}

// A language-server client for termsim lsp, as an editor is one: the
// protocol's own client library over the server's standard input and
// output, documents opened, changed and closed, and the diagnostics the
// server publishes kept as they come.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import protocol from 'vscode-languageserver-protocol/node.js';

const { createProtocolConnection, StreamMessageReader, StreamMessageWriter } = protocol;

export const termsim = process.env.TERMSIM;
export const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');

// Long enough for the sanitizer build on two busy cores; no test is timed.
const kPatienceMs = 60000;

export function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'termsim-lsp-'));
}

export function uriOf(file) {
  return 'file://' + file.split('/').map(encodeURIComponent).join('/');
}

export class Session {
  // options: the client's position encodings, initializationOptions, the
  // server's environment.
  static async start({ encodings, init, env } = {}) {
    const session = new Session();
    await session.#initialize(encodings, init, env);
    return session;
  }

  #child;
  #connection;
  #published = new Map();  // uri -> every publish, in order
  #waiters = [];
  #versions = new Map();

  async #initialize(encodings, init, env) {
    this.#child = spawn(termsim, ['lsp'], { stdio: ['pipe', 'pipe', 'inherit'], env: env ?? process.env });
    this.exited = new Promise((resolve) => this.#child.on('exit', (code, signal) =>
      resolve({ code, signal })));
    this.#connection = createProtocolConnection(new StreamMessageReader(this.#child.stdout),
      new StreamMessageWriter(this.#child.stdin));
    this.#connection.onNotification('textDocument/publishDiagnostics', (params) => {
      if (!this.#published.has(params.uri)) this.#published.set(params.uri, []);
      this.#published.get(params.uri).push(params);
      this.#waiters = this.#waiters.filter((waiter) => !waiter());
    });
    this.#connection.listen();
    const capabilities = { textDocument: { publishDiagnostics: { relatedInformation: true } } };
    if (encodings) capabilities.general = { positionEncodings: encodings };
    this.initialized = await this.#connection.sendRequest('initialize', {
      processId: process.pid, rootUri: null, capabilities, initializationOptions: init,
    });
    this.#connection.sendNotification('initialized', {});
  }

  get pid() { return this.#child.pid; }

  request(method, params) { return this.#connection.sendRequest(method, params); }
  notify(method, params) { return this.#connection.sendNotification(method, params); }

  open(uri, text, languageId = 'tsim') {
    this.#versions.set(uri, 1);
    this.notify('textDocument/didOpen', { textDocument: { uri, languageId, version: 1, text } });
  }

  // Changes: [{range, text}] or [{text}] for the whole text; the version.
  change(uri, changes) {
    const version = this.#versions.get(uri) + 1;
    this.#versions.set(uri, version);
    this.notify('textDocument/didChange', { textDocument: { uri, version }, contentChanges: changes });
    return version;
  }

  close(uri) { this.notify('textDocument/didClose', { textDocument: { uri } }); }

  published(uri) { return this.#published.get(uri) ?? []; }

  // The first publish for uri, from the `after`-th on, that `test` accepts.
  diagnostics(uri, test, after = 0) {
    const find = () => this.published(uri).slice(after).find(test);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no such diagnostics for ${uri}; got ` +
        JSON.stringify(this.published(uri).slice(-3), null, 1))), kPatienceMs);
      const check = () => {
        const found = find();
        if (!found) return false;
        clearTimeout(timer);
        resolve(found);
        return true;
      };
      if (!check()) this.#waiters.push(check);
    });
  }

  // The diagnostics of a version once the dry run's have come: its second publish.
  dryRun(uri, version) {
    return this.diagnostics(uri, (p, i, all) => p.version === version &&
      all.slice(0, i + 1).filter((q) => q.version === version).length === 2);
  }

  hover(uri, line, character) {
    return this.request('textDocument/hover', { textDocument: { uri }, position: { line, character } });
  }

  async stop() {
    await this.request('shutdown', null);
    this.notify('exit');
    const end = await this.exited;
    this.#connection.dispose();
    return end;
  }
}

export function hoverText(hover) {
  return hover?.contents?.value ?? '';
}

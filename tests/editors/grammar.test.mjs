// The editor extension's TextMate grammars on the examples: each record's
// fields take the scopes of the kinds termsim lsp's semantic tokens give
// them, column for column, and comments, directives and events theirs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import oniguruma from 'vscode-oniguruma';
import textmate from 'vscode-textmate';

import { Session, source, uriOf } from './harness.mjs';

const syntaxes = path.join(source, 'editors', 'vscode', 'syntaxes');
const scopeOfType = {
  length: 'constant.numeric.length.tsim', command: 'entity.name.function.command.tsim',
  digits: 'constant.numeric.tsim', option: 'constant.language.option.tsim',
  keyword: 'keyword.other.tsim', variable: 'variable.other.tsim',
  timeout: 'storage.type.timeout.tsim', text: 'string.unquoted.tsim',
};
const fieldScopes = new Set(Object.values(scopeOfType));
let registry;
let session;

before(async () => {
  const wasm = fs.readFileSync(path.join(source, 'tests', 'editors', 'node_modules', 'vscode-oniguruma', 'release', 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) => {
      const file = { 'source.tsim': 'tsim.tmLanguage.json', 'source.tsim-events': 'tsim-events.tmLanguage.json' }[scope];
      return file && textmate.parseRawGrammar(fs.readFileSync(path.join(syntaxes, file), 'utf8'), path.join(syntaxes, file));
    },
  });
  session = await Session.start();
});
after(async () => { await session.stop(); });

// Each line's tokens: [{start, end, scopes}].
async function tokenize(scope, text) {
  const grammar = await registry.loadGrammar(scope);
  let stack = textmate.INITIAL;
  return text.split('\n').map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return result.tokens.map((t) => ({ start: t.startIndex, end: Math.min(t.endIndex, line.length), scopes: t.scopes }));
  });
}

function scripts() {
  const found = [];
  for (const name of fs.readdirSync(path.join(source, 'examples'))) {
    const file = path.join(source, 'examples', name, `${name}.tsim`);
    if (fs.existsSync(file)) found.push(file);
  }
  return found;
}

// The records of the command reference, a script of their own.
function referenceRecords() {
  const text = fs.readFileSync(path.join(source, 'docs', 'command-records.md'), 'utf8');
  return text.split('\n').filter((l) => /^ {4}\d\d/.test(l)).map((l) => l.slice(4)).join('\n') + '\n';
}

test('every record\'s fields have the scopes of the server\'s semantic tokens, column for column', async () => {
  const legend = session.initialized.capabilities.semanticTokensProvider.legend.tokenTypes;
  const documents = scripts().map((file) => [file, fs.readFileSync(file, 'utf8')]);
  documents.push([path.join(source, 'docs', 'command-records.tsim'), referenceRecords()]);
  let records = 0;
  for (const [file, text] of documents) {
    const uri = uriOf(file);
    session.open(uri, text);
    const { data } = await session.request('textDocument/semanticTokens/full', { textDocument: { uri } });
    session.close(uri);
    const lines = text.split('\n');
    const server = lines.map((line) => Array(line.length).fill(''));
    for (let i = 0, line = 0, start = 0; i < data.length; i += 5) {
      line += data[i];
      start = data[i] ? data[i + 1] : start + data[i + 1];
      for (let c = start; c < start + data[i + 2]; ++c) server[line][c] = scopeOfType[legend[data[i + 3]]];
    }
    const tokens = await tokenize('source.tsim', text);
    lines.forEach((line, n) => {
      if (!/^(\d\d|\*\*)/.test(line)) return;
      ++records;
      const grammar = Array(line.length).fill('');
      for (const token of tokens[n]) {
        const scope = [...token.scopes].reverse().find((s) => fieldScopes.has(s)) ?? '';
        for (let c = token.start; c < token.end; ++c) grammar[c] = scope;
      }
      assert.deepEqual(grammar, server[n], `${path.basename(file)}:${n + 1}: ${line}`);
    });
  }
  assert.ok(records > 50, `${records} records compared`);
});

test('comments, directives, labels, @record fields and texts have scopes of their own', async () => {
  const text = '# a comment\n@label top\n@record READ_C type=ITEM var=10\n@set 20 "a\\x0Db"\n@on 2 goto top\n';
  const [comment, label, record, set, on] = await tokenize('source.tsim', text);
  const scopeAt = (tokens, column) => tokens.find((t) => column >= t.start && column < t.end).scopes.at(-1);
  assert.equal(scopeAt(comment, 3), 'comment.line.number-sign.tsim');
  assert.equal(scopeAt(label, 1), 'keyword.control.directive.tsim');
  assert.equal(scopeAt(label, 8), 'entity.name.label.tsim');
  assert.equal(scopeAt(record, 9), 'entity.name.function.command.tsim');
  assert.equal(scopeAt(record, 16), 'variable.parameter.field.tsim');
  assert.equal(scopeAt(set, 10), 'constant.character.escape.tsim');
  assert.equal(scopeAt(set, 9), 'string.quoted.double.tsim');
  assert.equal(scopeAt(on, 12), 'entity.name.label.tsim');
});

test('every line of the examples\' events files starts with an event', async () => {
  let events = 0;
  for (const name of fs.readdirSync(path.join(source, 'examples'))) {
    const file = path.join(source, 'examples', name, `${name}.events`);
    if (!fs.existsSync(file)) continue;
    const text = fs.readFileSync(file, 'utf8');
    const tokens = await tokenize('source.tsim-events', text);
    text.split('\n').forEach((line, n) => {
      if (line === '') return;
      const scopes = tokens[n][0].scopes;
      if (line.startsWith('#')) return assert.ok(scopes.includes('comment.line.number-sign.tsim'), line);
      ++events;
      assert.ok(scopes.includes('keyword.control.event.tsim'), `${name}.events:${n + 1}: ${line}`);
    });
  }
  assert.ok(events > 20);
  const [bad] = await tokenize('source.tsim-events', 'jump 1s');
  assert.equal(bad[0].scopes.at(-1), 'invalid.illegal.event.tsim');
});

test('the extension declares the server\'s token types, each with the grammar\'s scope of its kind', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(source, 'editors', 'vscode', 'package.json'), 'utf8'));
  const legend = session.initialized.capabilities.semanticTokensProvider.legend.tokenTypes;
  assert.deepEqual(manifest.contributes.semanticTokenTypes.map((t) => t.id), legend);
  const [scopes] = manifest.contributes.semanticTokenScopes;
  assert.deepEqual(Object.fromEntries(Object.entries(scopes.scopes).map(([type, [scope]]) => [type, scope])), scopeOfType);
});

// termsim lsp as an editor's client sees it: documents opened, edited and
// closed, and every feature asked for, against the build's termsim.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Session, hoverText, scratch, source, uriOf } from './harness.mjs';

const examples = path.join(source, 'examples');
const folder = scratch();
let session;

before(async () => { session = await Session.start(); });
after(async () => {
  const end = await session.stop();
  assert.deepEqual(end, { code: 0, signal: null }, 'the server ends as shutdown and exit ask');
  fs.rmSync(folder, { recursive: true, force: true });
});

function write(name, text) {
  const file = path.join(folder, name);
  fs.writeFileSync(file, text);
  return uriOf(file);
}

function at(text, line, needle) {
  const character = text.split('\n')[line].indexOf(needle);
  assert.ok(character >= 0, `line ${line} holds ${needle}`);
  return character;
}

function codes(publish) { return publish.diagnostics.map((d) => d.code); }

// The records of docs/command-records.md, one of each command's options,
// and the columns of each of its fields.
function commandRecords() {
  const text = fs.readFileSync(path.join(source, 'docs', 'command-records.md'), 'utf8');
  const commands = [];
  for (const section of text.split('\n#### ').slice(1)) {
    const name = section.slice(1, section.indexOf('`', 1));
    const rows = section.split('\n').filter((l) => l.startsWith('| `')).map((l) => {
      const cells = l.split(' | ');
      const [field, option] = cells[0].slice(3, -1).split(' (option ');
      return { field, option: option?.replace(')', ''), columns: cells[1], accepts: cells[4] };
    });
    const records = section.split('\n').filter((l) => /^ {4}\d\d/.test(l)).map((l) => l.slice(4));
    commands.push({ name, rows, records });
  }
  return commands;
}

describe('diagnostics', () => {
  test('the static findings come at once, with rule, notes and fix; mended, they go', async () => {
    const text = '@set 10 "4711"\n**SEND SERIAL-1 VAR 010\n51READ S SERIAL_1 VAR 001 LENGTH 040\n' +
      '@expect result 0\n';
    const uri = write('typed.tsim', text);
    session.open(uri, text);
    const first = await session.diagnostics(uri, (p) => p.version === 1);
    const missing = first.diagnostics.find((d) => d.code === 'keyword-missing');
    assert.ok(missing, JSON.stringify(first.diagnostics));
    assert.equal(missing.severity, 1);
    assert.equal(missing.source, 'termsim');
    assert.match(missing.message, /SEND needs SERIAL_1 or SERIAL_2: the module shows S1; did you mean SERIAL_1\?/);
    assert.deepEqual(missing.range, { start: { line: 1, character: 7 }, end: { line: 1, character: 15 } });
    const digits = first.diagnostics.find((d) => d.code === 'length-digits');
    assert.equal(digits.severity, 2);
    assert.deepEqual(digits.range.start, { line: 2, character: 0 });

    const version = session.change(uri, [{ range: { start: { line: 1, character: 7 }, end: { line: 1, character: 15 } },
      text: 'SERIAL_1' }, { range: { start: { line: 2, character: 0 }, end: { line: 2, character: 2 } }, text: '34' }]);
    const mended = await session.diagnostics(uri, (p) => p.version === version);
    assert.deepEqual(mended.diagnostics, []);
    session.change(uri, [{ text: '**SEND SERIAL_1 VAR 099\n@expect result 0\n' }]);
    const read = await session.diagnostics(uri, (p) => p.version === version + 1);
    assert.deepEqual(codes(read), ['read-before-set']);
    session.close(uri);
    const closed = await session.diagnostics(uri, (p) => p.version === undefined);
    assert.deepEqual(closed.diagnostics, []);
  });

  test('a finding with notes carries them as related information', async () => {
    const text = '@expect var 1 ""\n30READ S SERIAL_1 VAR 001 LENGTH 040\n';
    const uri = write('notes.tsim', text);
    session.open(uri, text);
    const found = await session.diagnostics(uri, (p) => p.version === 1);
    const digits = found.diagnostics.find((d) => d.code === 'length-digits');
    assert.equal(digits.severity, 1);
    assert.ok(digits.relatedInformation.length > 0, JSON.stringify(digits));
    assert.equal(digits.relatedInformation[0].location.uri, uri);
    assert.match(digits.relatedInformation[0].message, /field length: the module reads/);
    session.close(uri);
  });

  test('unused labels and unreachable lines are marked as such', async () => {
    const text = '@label spare\n@stop\n**SEND SERIAL_1 VAR 001\n@expect result 0\n';
    const uri = write('spare.tsim', text);
    session.open(uri, text);
    const found = await session.diagnostics(uri, (p) => p.version === 1);
    for (const code of ['unused-label', 'unreachable'])
      assert.deepEqual(found.diagnostics.find((d) => d.code === code).tags, [1], code);
    session.close(uri);
  });

  test('an example opened with its options file has no finding', async () => {
    const file = path.join(examples, 'goods-receiving', 'goods-receiving.tsim');
    const uri = uriOf(file);
    session.open(uri, fs.readFileSync(file, 'utf8'));
    const found = await session.dryRun(uri, 1);
    assert.deepEqual(found.diagnostics, [], 'its --vars names variable 15');
    session.close(uri);
  });

  test('work for an outdated version is dropped: no finding ever comes for a version after a newer one', async () => {
    const base = '@set 10 x\n**SEND SERIAL_1 VAR 010\n@expect result 0\n';
    const uri = write('rapid.tsim', base);
    session.open(uri, base);
    let last = 1;
    for (let i = 0; i < 30; ++i)
      last = session.change(uri, [{ range: { start: { line: 3, character: 0 }, end: { line: 3, character: 0 } },
        text: i % 2 ? '**SEND SERIAL-1 VAR 010\n' : '**SEND SERIAL_1 VAR 010\n' }]);
    await session.dryRun(uri, last);
    const versions = session.published(uri).map((p) => p.version);
    for (let i = 1; i < versions.length; ++i) assert.ok(versions[i] >= versions[i - 1], versions.join(' '));
    assert.ok(versions.length < 2 * 31, 'some versions were never checked: ' + versions.join(' '));
    const final = session.published(uri).at(-1);
    assert.equal(final.version, last);
    assert.equal(final.diagnostics.filter((d) => d.code === 'keyword-missing').length, 15);
    session.close(uri);
  });

  test('a dry run that crashes is a finding, and the server goes on', async () => {
    // Many records, each another, keep the dry run's process busy long
    // enough to be found and killed with the signal of a crash.
    const lines = [];
    for (let i = 0; i < 40000; ++i) {
      const field = (n, width) => String(n).padStart(width, '0');
      lines.push(`**READ C INTE   ${field(i % 40 + 1, 2)}      NK    ${field(i % 2 + 1, 2)}  ` +
        `${field(i % 39 + 1, 2)}      ${field(i % 997, 3)}     ${field(Math.floor(i / 40) % 250, 3)}`);
    }
    const text = lines.join('\n') + '\n@expect result 0\n';
    const uri = write('crash.tsim', text);
    // A server of its own, whose sanitizers (in that build) leave the
    // signal to end the process as it does in any other.
    const asan = [process.env.ASAN_OPTIONS, 'handle_segv=0'].filter(Boolean).join(':');
    const crashing = await Session.start({ env: { ...process.env, ASAN_OPTIONS: asan } });
    const session = crashing;
    session.open(uri, text);
    let found = null;
    for (let attempt = 0; attempt < 8 && !found; ++attempt) {
      const version = attempt === 0 ? 1 : session.change(uri, [{ text: text + `# try ${attempt}\n` }]);
      const killed = await killDryRun(session.pid);
      const publish = await session.dryRun(uri, version);
      if (killed) found = publish.diagnostics.find((d) => d.code === 'dry-run-stopped');
    }
    assert.ok(found, 'a dry run was caught and killed');
    assert.match(found.message, /ended its process by signal 11; the dry run gave it up and went on/);
    const hover = await session.hover(uri, 0, 51);
    assert.match(hoverText(hover), /\*\*var\*\*/);
    assert.deepEqual(await crashing.stop(), { code: 0, signal: null });
  });
});

// Kills the first child the server starts (its dry run) with SIGSEGV;
// whether one was caught in time.
async function killDryRun(pid) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      let children = '';
      try { children = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim(); } catch { continue; }
      if (!children) continue;
      try {
        process.kill(Number(children.split(' ')[0]), 'SIGSEGV');
        return true;
      } catch { return false; }
    }
    await new Promise((resolve) => setImmediate(resolve));
  }
  return false;
}

describe('hover', () => {
  test('on each field of one record of every command, the hover names that field', async () => {
    const commands = commandRecords();
    assert.equal(commands.length, 16);
    const lines = [];
    const expected = [];  // [line, column, field]
    for (const { name, rows, records } of commands) {
      assert.ok(records.length > 0 && rows.length > 0, `${name} has a record and fields`);
      for (const record of records) {
        const line = lines.length;
        lines.push(record);
        expected.push([line, 0, 'length'], [line, 2, 'command']);
        const option = rows.some((r) => r.option) ? record[10] : undefined;
        for (const row of rows) {
          if (row.option && row.option !== option) continue;
          const columns = row.columns.match(/^(\d+)(?:-(\d+)| to the end.*)?$/);
          if (columns) {
            const first = Number(columns[1]);
            const end = row.columns.includes('to the end') ? record.length - 1 : columns[2] ?? columns[1];
            const last = Math.min(Number(end), record.length - 1);
            for (let c = first; c <= last; ++c) expected.push([line, c, row.field]);
            continue;
          }
          const keyword = row.columns.match(/anywhere: (\w+)/)?.[1] ??
            [...row.accepts.matchAll(/`(\w+)`/g)].map((m) => m[1]).find((k) => record.includes(k));
          const place = record.indexOf(keyword, 2);
          assert.ok(place >= 0, `${name}: ${record} holds ${keyword}`);
          expected.push([line, place, row.field], [line, place + keyword.length - 1, row.field]);
        }
      }
    }
    const text = lines.join('\n') + '\n';
    const uri = write('every-command.tsim', text);
    session.open(uri, text);
    for (const [line, column, field] of expected) {
      const hover = await session.hover(uri, line, column);
      assert.match(hoverText(hover), new RegExp(`^\\*\\*${field}\\*\\*`), `${lines[line]} column ${column}: ${field}`);
    }
    session.close(uri);
  });

  test('a field tells the value as the module reads it and its meaning, as explain does', async () => {
    const text = '**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=300\n' +
      '@record READ_C type=INTE width=6 mode=NK row=1 column=1 timeout=0 var=43\n' +
      '@on 2 goto done\n@label done\n# a comment\n';
    const uri = write('hover.tsim', text);
    session.open(uri, text);
    const variable = await session.hover(uri, 0, 51);
    assert.equal(hoverText(variable), '**var** · columns 50-52 · digits\n\n' +
      'variable 300 is variable 44 to the module (the low byte): variable edited and stored (low byte)\n\n' +
      '*READ C: keyboard and scanner entry of a field into a variable*');
    assert.deepEqual(variable.range, { start: { line: 0, character: 50 }, end: { line: 0, character: 53 } });
    assert.match(hoverText(await session.hover(uri, 0, 14)), /no field of READ C stands here/);
    const pair = await session.hover(uri, 1, at(text, 1, 'mode=') + 2);
    assert.match(hoverText(pair), /^\*\*mode\*\* = `NK` · columns 24-25 of the record · option word\n\nNK: numeric/);
    assert.match(hoverText(pair), /51READ C INTE    6      NK/);
    assert.match(hoverText(await session.hover(uri, 1, 9)), /keyboard and scanner entry/);
    assert.match(hoverText(await session.hover(uri, 1, 2)), /`@record NAME field=value \.\.\.`: a record laid out/);
    assert.match(hoverText(await session.hover(uri, 2, 1)), /`@on R goto NAME`: go to the label when/);
    assert.match(hoverText(await session.hover(uri, 2, 12)), /label \*\*done\*\*, line 4; 1 jump to it/);
    assert.equal(await session.hover(uri, 4, 3), null);
    session.close(uri);
  });
});

describe('edits', () => {
  test('formatting is fmt: length digits and @record fields in order; a script fmt refuses is an error', async () => {
    const text = '10SEND SERIAL_1 VAR 001\n@record READ_C var=10 type=ITEM width=13 mode=KS row=1 column=1 timeout=60\n';
    const uri = write('fmt.tsim', text);
    session.open(uri, text);
    const edits = await session.request('textDocument/formatting', { textDocument: { uri }, options: { tabSize: 4, insertSpaces: true } });
    assert.deepEqual(edits.map((e) => [e.range.start.line, e.newText]), [
      [0, '21SEND SERIAL_1 VAR 001'],
      [1, '@record READ_C type=ITEM width=13 mode=KS row=1 column=1 timeout=60 var=10']]);
    const ranged = await session.request('textDocument/rangeFormatting', { textDocument: { uri },
      range: { start: { line: 1, character: 0 }, end: { line: 1, character: 3 } }, options: {} });
    assert.deepEqual(ranged.map((e) => e.range.start.line), [1]);
    session.change(uri, [{ text: '@record DICOUNT option=I counter=8\n' }]);
    await assert.rejects(session.request('textDocument/formatting', { textDocument: { uri }, options: {} }),
      /termsim fmt leaves the script as it is: line 1: .*D2/);
    session.close(uri);
  });

  test('each fix-it of the check is a quick fix, and all of them one source action', async () => {
    const text = '@set 10 x\n**SEND SERIAL-1 VAR 010\n**PRINT VAR 010 COMPLIAN\n@expect result 0\n';
    const uri = write('fix.tsim', text);
    session.open(uri, text);
    const range = { start: { line: 1, character: 0 }, end: { line: 1, character: 0 } };
    const actions = await session.request('textDocument/codeAction', { textDocument: { uri }, range, context: { diagnostics: [] } });
    const quick = actions.find((a) => a.kind === 'quickfix');
    assert.equal(quick.title, 'Replace "SERIAL-1" with "SERIAL_1"');
    assert.equal(quick.isPreferred, true);
    assert.equal(quick.diagnostics[0].code, 'keyword-missing');
    assert.deepEqual(quick.edit.changes[uri], [{ range: { start: { line: 1, character: 7 }, end: { line: 1, character: 15 } }, newText: 'SERIAL_1' }]);
    const all = await session.request('textDocument/codeAction', { textDocument: { uri }, range,
      context: { diagnostics: [], only: ['source.fixAll'] } });
    assert.deepEqual(all.map((a) => a.kind), ['source.fixAll.termsim']);
    assert.deepEqual(all[0].edit.changes[uri].map((e) => e.newText), ['**SEND SERIAL_1 VAR 010', '**PRINT VAR 010 COMPLAIN']);
    session.close(uri);
  });

  test('a record is written as @record, and an @record expanded, each reading as the other', async () => {
    const text = '**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n' +
      '@record SEND port=2 var=5\n**PRINT LABEL FROM VAR 015 COMPLAIN\n';
    const uri = write('rewrite.tsim', text);
    session.open(uri, text);
    const ask = (line) => session.request('textDocument/codeAction', { textDocument: { uri },
      range: { start: { line, character: 0 }, end: { line, character: 0 } }, context: { diagnostics: [], only: ['refactor'] } });
    const [record] = await ask(0);
    assert.equal(record.title, 'Write this record as @record');
    assert.equal(record.edit.changes[uri][0].newText,
      '@record READ_C type=ITEM width=13 mode=KS row=1 column=1 timeout=60 var=10');
    const [expand] = await ask(1);
    assert.equal(expand.title, 'Expand this @record into its record');
    assert.equal(expand.edit.changes[uri][0].newText, '21SEND SERIAL_2 VAR 005');
    assert.deepEqual(await ask(2), [], 'PRINT VAR 015 COMPLAIN is another record: LABEL FROM is part of it');
    session.close(uri);
  });
});

describe('completion', () => {
  const labels = (list) => list.items.map((i) => i.label);
  const complete = (uri, line, character) => session.request('textDocument/completion',
    { textDocument: { uri }, position: { line, character } });

  test('commands, keywords, option words, @record fields and values, directives, labels, variables', async () => {
    const text = [
      '@set 12 x', '**', '**SET SERIAL_1 ', '**READ C INTE   06      N', '@record DICOUNT ',
      '@record DICOUNT option=', '@', '@expect ', '@goto ', '@label top', '@expect var ', '**SEND SERIAL_1 VAR ',
      '**TM_DATE 24 TIME=020  EURO   DATE=021 STAMP', '', '@fail var 12 '].join('\n');
    const uri = write('complete.tsim', text);
    session.open(uri, text);
    const names = await complete(uri, 1, 2);
    assert.equal(names.items.length, 16);
    assert.ok(labels(names).includes('READ C'));
    assert.equal(names.items.find((i) => i.label === 'READ C').textEdit.newText, 'READ C ', 'padded to the name\'s 7 columns');
    const set = labels(await complete(uri, 2, 15));
    assert.ok(set.includes('BAUD_9600') && set.includes('PURGE') && !set.includes('SERIAL_2'), set.join(' '));
    const mode = await complete(uri, 3, 25);
    assert.deepEqual(labels(mode), ['KS', 'KY', 'NK', 'NS', 'SR']);
    assert.deepEqual(mode.items[0].textEdit.range, { start: { line: 3, character: 24 }, end: { line: 3, character: 25 } });
    assert.deepEqual(labels(await complete(uri, 4, 16)), ['option', 'counter', 'var']);
    assert.deepEqual(labels(await complete(uri, 5, 23)), ['S', 'I', 'D', 'R']);
    const directives = labels(await complete(uri, 6, 1));
    for (const d of ['@event', '@label', '@record', '@expect', '@fail', '@copy', '@stop']) assert.ok(directives.includes(d), d);
    const kinds = labels(await complete(uri, 7, 8));
    assert.deepEqual(kinds, ['result', 'var', 'row', 'serial', 'printed', 'tone', 'shown', 'box', 'time', 'took', 'settings']);
    assert.deepEqual(labels(await complete(uri, 8, 6)), ['top']);
    assert.deepEqual(labels(await complete(uri, 10, 12)), ['12', '20', '21']);
    assert.deepEqual(labels(await complete(uri, 11, 20)), ['012', '020', '021']);
    const empty = labels(await complete(uri, 13, 0));
    assert.ok(empty.includes('@record') && empty.includes('**READ C') && empty.includes('**CHKUNIQ R'), empty.join(' '));
    assert.deepEqual(labels(await complete(uri, 14, 13)), ['read=', 'write=', 'ok']);
    session.close(uri);
  });
});

describe('labels and the outline', () => {
  test('go to a label, its references, renaming it; the outline by label and command', async () => {
    const text = '**SET SERIAL_1\n@label top\n@reset 10\n**SEND SERIAL_1 VAR 010\n@on 1 goto top\n' +
      '@record READ_C var=10\n@label end\n@goto top\n';
    const uri = write('labels.tsim', text);
    session.open(uri, text);
    const place = (line, character) => ({ textDocument: { uri }, position: { line, character } });
    const definition = await session.request('textDocument/definition', place(4, 12));
    assert.deepEqual(definition, { uri, range: { start: { line: 1, character: 7 }, end: { line: 1, character: 10 } } });
    const references = await session.request('textDocument/references', { ...place(1, 8), context: { includeDeclaration: false } });
    assert.deepEqual(references.map((r) => r.range.start), [{ line: 4, character: 11 }, { line: 7, character: 6 }]);
    const prepared = await session.request('textDocument/prepareRename', place(7, 7));
    assert.equal(prepared.placeholder, 'top');
    const renamed = await session.request('textDocument/rename', { ...place(7, 7), newName: 'again' });
    assert.deepEqual(renamed.changes[uri].map((e) => [e.range.start.line, e.newText]), [[1, 'again'], [4, 'again'], [7, 'again']]);
    await assert.rejects(session.request('textDocument/rename', { ...place(7, 7), newName: 'end' }), /label end is defined already, at line 7/);
    await assert.rejects(session.request('textDocument/rename', { ...place(7, 7), newName: 'two words' }), /one word/);
    assert.equal(await session.request('textDocument/definition', place(2, 3)), null);
    const symbols = await session.request('textDocument/documentSymbol', { textDocument: { uri } });
    assert.deepEqual(symbols.map((s) => [s.name, (s.children ?? []).map((c) => c.name)]),
      [['SET', []], ['top', ['SEND', 'READ C']], ['end', []]]);
    assert.deepEqual(symbols[1].range, { start: { line: 1, character: 0 }, end: { line: 5, character: 21 } });
    session.close(uri);
  });
});

describe('the fields in place', () => {
  test('semantic tokens mark each field by its kind; a shifted field stands outside them', async () => {
    const legend = session.initialized.capabilities.semanticTokensProvider.legend.tokenTypes;
    assert.deepEqual(legend, ['length', 'command', 'digits', 'option', 'keyword', 'variable', 'timeout', 'text']);
    const text = '**READ C INTE   06      NK    01  01      060     043\n**SEND SERIAL_1 VAR 010\n' +
      '**VERIFY- VAR 010 IN LIST: ITEMS\n**CHKUNIQ V  010 IN LIST 1\n';
    const uri = write('tokens.tsim', text);
    session.open(uri, text);
    const { data } = await session.request('textDocument/semanticTokens/full', { textDocument: { uri } });
    const tokens = [];
    for (let i = 0, line = 0, start = 0; i < data.length; i += 5) {
      line += data[i];
      start = data[i] ? data[i + 1] : start + data[i + 1];
      tokens.push([line, start, data[i + 2], legend[data[i + 3]]]);
    }
    const onLine = (n) => tokens.filter((t) => t[0] === n).map((t) => `${t[1]}+${t[2]} ${t[3]}`);
    assert.deepEqual(onLine(0), ['0+2 length', '2+6 command', '9+4 option', '16+2 digits', '24+2 option',
      '30+2 digits', '34+2 digits', '42+3 timeout', '50+3 variable']);
    assert.deepEqual(onLine(1), ['0+2 length', '2+4 command', '7+8 keyword', '16+3 keyword', '20+3 variable']);
    assert.deepEqual(onLine(2), ['0+2 length', '2+7 command', '14+3 variable', '27+5 text']);
    // The variable one column early: its first digit stands outside its field.
    assert.deepEqual(onLine(3), ['0+2 length', '2+7 command', '10+1 option', '14+3 variable']);
    const ranged = await session.request('textDocument/semanticTokens/range', { textDocument: { uri },
      range: { start: { line: 1, character: 0 }, end: { line: 1, character: 0 } } });
    assert.equal(ranged.data[0], 1, 'the range\'s first token is on its line');
    assert.equal(ranged.data.length, 5 * 5);
    session.close(uri);
  });

  test('inlay hints name the fixed fields before their columns', async () => {
    const text = '**WAIT_UV     012     005\n**SEND SERIAL_1 VAR 010\n';
    const uri = write('hints.tsim', text);
    session.open(uri, text);
    const hints = await session.request('textDocument/inlayHint', { textDocument: { uri },
      range: { start: { line: 0, character: 0 }, end: { line: 1, character: 0 } } });
    assert.deepEqual(hints.map((h) => [h.position, h.label]), [
      [{ line: 0, character: 14 }, 'var:'], [{ line: 0, character: 22 }, 'timeout:']]);
    assert.match(hints[1].tooltip, /5 s: seconds to wait/);
    session.close(uri);
  });
});

describe('events files', () => {
  test('the loader\'s error at its word, hover and completion of events and keys', async () => {
    const text = 'wait 1s\ntype 4711\nkey ENTR\n';
    const uri = write('desk.events', text);
    session.open(uri, text, 'tsim-events');
    const found = await session.diagnostics(uri, (p) => p.version === 1);
    assert.equal(found.diagnostics.length, 1);
    assert.match(found.diagnostics[0].message, /unknown key ENTR/);
    assert.deepEqual(found.diagnostics[0].range, { start: { line: 2, character: 4 }, end: { line: 2, character: 8 } });
    assert.match(hoverText(await session.hover(uri, 0, 1)), /`wait DURATION`: a number and a unit/);
    const keys = await session.request('textDocument/completion', { textDocument: { uri }, position: { line: 2, character: 6 } });
    assert.ok(keys.items.map((i) => i.label).includes('ENTER'));
    session.change(uri, [{ range: { start: { line: 2, character: 4 }, end: { line: 2, character: 8 } }, text: 'ENTER' }]);
    const mended = await session.diagnostics(uri, (p) => p.version === 2);
    assert.deepEqual(mended.diagnostics, []);
    session.close(uri);
  });
});

describe('the protocol', () => {
  test('positions count UTF-16 code units, or bytes when the client offers utf-8', async () => {
    const text = '# Größe 🙂\n**SEND SERIAL_1 VAR 010 ÜBER\n';
    const uri = write('wide.tsim', text);
    session.open(uri, text);
    const utf16 = await session.hover(uri, 1, 21);
    assert.match(hoverText(utf16), /\*\*var\*\*/);
    const wide = await Session.start({ encodings: ['utf-8', 'utf-16'] });
    assert.equal(wide.initialized.capabilities.positionEncoding, 'utf-8');
    const line = '**SEND SERIAL-1 VAR 010 # ÜÜ';
    wide.open(uri, `@set 10 x\n${line}\n@expect result 0\n`);
    const found = await wide.diagnostics(uri, (p) => p.version === 1);
    const slip = found.diagnostics.find((d) => d.code === 'keyword-missing');
    assert.deepEqual(slip.range, { start: { line: 1, character: 7 }, end: { line: 1, character: 15 } });
    assert.deepEqual(await wide.stop(), { code: 0, signal: null });
    session.close(uri);
  });

  test('requests it does not know, documents not open and a request before initialize are errors', async () => {
    await assert.rejects(session.request('textDocument/foldingRange', { textDocument: { uri: 'file:///x.tsim' } }),
      /termsim lsp does not answer textDocument\/foldingRange/);
    await assert.rejects(session.hover('file:///nowhere.tsim', 0, 0), /is not open/);
    await assert.rejects(session.request('textDocument/hover', { position: {} }), /parameters/);
  });
});

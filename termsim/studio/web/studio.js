// The studio's page: shows the simulated terminal as the server's hello,
// state and log messages describe it, and sends the page's input back over
// the one WebSocket. Every shown value comes from the last message; nothing
// is guessed ahead of the server.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
let socket = null;
let hello = null;
let state = null;
let editing = null; // the variable number whose text is being edited
const portViews = new Map(); // port number -> {port, hex, lines, heading, log}
const lineItems = [];        // script line (1-based) -> its <li>
const breakpoints = new Set();
const failedLines = [];      // the lines of the expectations that failed, in the order they failed

// Builds an element: tag, class names, text, and children.
function el(tag, className, text, children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = text;
  for (const child of children || []) node.append(child);
  return node;
}

function button(text, onClick, className) {
  const node = el('button', className, text);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

// Each message sent supersedes what the status said of the one before.
function send(message) {
  say('');
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  else say('not connected: ' + message.type + ' not sent');
}

const say = (text) => { $('status').textContent = text; };

// Bytes (characters U+0000-U+00FF) as the page writes them: printable
// Latin-1 as itself, \\ \r \n \t, every other byte as \xHH.
const escapes = { '\\': '\\\\', '\r': '\\r', '\n': '\\n', '\t': '\\t' };
function escapeBytes(bytes) {
  let out = '';
  for (const c of bytes) {
    const code = c.charCodeAt(0);
    if (escapes[c]) out += escapes[c];
    else if (code < 0x20 || (code >= 0x7f && code < 0xa0)) out += '\\x' + hex2(code);
    else out += c;
  }
  return out;
}

const hex2 = (code) => code.toString(16).toUpperCase().padStart(2, '0');

// The C escapes typed into a send box, the scanner or a variable's text
// resolved into bytes; throws with the fault's place.
const unescapes = { r: '\r', n: '\n', t: '\t', '\\': '\\', '"': '"' };
function unescapeBytes(text) {
  const wide = /[^\x00-\xff]/.exec(text);
  if (wide) throw new Error('"' + wide[0] + '" is no byte of the terminal');
  return text.replace(/\\(x[0-9a-fA-F]{2}|.?)/g, (escape, what, at) => {
    if (unescapes[what]) return unescapes[what];
    if (what.length === 3) return String.fromCharCode(parseInt(what.slice(1), 16));
    throw new Error('unknown escape at character ' + (at + 1) + ' (\\r \\n \\t \\\\ \\" \\xHH)');
  });
}

const counted = (n, noun) => n + ' ' + noun + (n === 1 ? '' : 's');
const msText = (ms) => (ms / 1000).toFixed(3) + ' s';

// --- hello: the parts that stay for the whole connection ---------------

function onHello(message) {
  hello = message;
  document.body.dataset.hellos = Number(document.body.dataset.hellos || 0) + 1;
  editing = null;
  $('scriptName').textContent = message.script;
  document.title = 'termsim studio: ' + message.script;
  buildDisplay(message.rows, message.columns);
  buildKeys(message.keys);
  buildPorts(message.ports);
  buildCounters(message.counters);
  buildFaults(message.printer);
  buildScript(message.lines, message.diagnostics, new Set(message.steps));
  const errors = message.diagnostics.filter((d) => d.severity === 'error').length;
  $('checked').textContent = message.diagnostics.length === 0 ? 'no findings'
    : counted(errors, 'error') + ', ' + counted(message.diagnostics.length - errors, 'warning');
  showBreakpoints(message.breakpoints);
  $('speed').value = message.speed;
  $('speed').disabled = message.clock !== 'virtual';
  $('until').disabled = $('runUntil').disabled = message.clock !== 'virtual';
  for (const id of ['restart', 'reload']) $(id).hidden = !message.restart;
  $('loadError').hidden = !message.loadError;
  $('loadError').textContent = message.loadError ? 'The script does not load: ' + message.loadError +
    ' (mend it and press Reload)' : '';
  for (const id of ['roll', 'log', 'tones', 'notices', 'vars', 'frames']) $(id).replaceChildren();
  $('frameCount').textContent = '';
  reconnects = 0;
}

function buildDisplay(rows, columns) {
  const display = $('display');
  display.replaceChildren();
  display.style.setProperty('--columns', columns);
  for (let r = 0; r < rows; ++r) {
    // What a screen reader hears is the row's text; the cells are what is seen.
    const row = el('div', 'row', null, [el('span', 'sr-only row-text', '')]);
    for (let c = 0; c < columns; ++c) {
      const cell = el('span', 'cell', ' ');
      cell.setAttribute('aria-hidden', 'true');
      row.append(cell);
    }
    display.append(row);
  }
}

const keypadKeys = ['F1', 'F2', 'F3', '7', '8', '9', '4', '5', '6', '1', '2', '3',
                    'LEFT', '0', 'RIGHT', 'BACKSPACE', 'SPACE', 'CANCEL', 'ENTER'];

function buildKeys(keys) {
  const byName = new Map(keys.map((key) => [key.name, key]));
  $('keymap').replaceChildren(...keys.map((key) => el('tr', '', null,
    [el('td', '', key.name), el('td', '', key.pc), el('td', '', key.browser)])));
  const pad = $('keypad');
  pad.replaceChildren();
  for (const name of keypadKeys) {
    const key = byName.get(name);
    const press = key ? () => send({ type: 'key', word: key.word })
                      : () => send({ type: 'key', char: name });
    const node = button(name, press, 'key' + (key ? ' named' : ''));
    node.dataset.key = name;
    pad.append(node);
  }
  const letters = el('div', 'letters', null);
  for (const c of 'ABCDEFGHIJKLMNOPQRSTUVWXYZ.-$') {
    const node = button(c, () => send({ type: 'key', char: c }), 'key letter');
    node.dataset.key = c;
    letters.append(node);
  }
  pad.append(el('details', 'letters-box', null, [el('summary', '', 'Letters'), letters]));
}

// Each port's monitor: one log of what it sent and received, in time
// order, a line for each line end (or change of direction), with its time.
const lineEnds = { none: '', cr: '\r', lf: '\n', crlf: '\r\n' };

function buildPorts(ports) {
  portViews.clear();
  $('ports').replaceChildren(...ports.map((port) => {
    const view = { port, hex: false, lines: [], heading: el('h3') };
    view.log = el('div', 'bytes serial-log');
    view.log.tabIndex = 0;
    view.log.dataset.port = port.port;
    view.log.setAttribute('role', 'log');
    view.log.setAttribute('aria-label', 'serial ' + port.port + ': → sent by the terminal, ← received');
    const toggle = button('Hex view', () => {
      view.hex = !view.hex;
      toggle.textContent = view.hex ? 'Text view' : 'Hex view';
      toggle.setAttribute('aria-pressed', String(view.hex));
      showBytes(view, true);
    }, 'view-toggle');
    toggle.setAttribute('aria-pressed', 'false');
    const legend = el('p', 'legend', '→ sent by the terminal · ← received by the terminal');
    const section = el('div', 'port', null, [view.heading, toggle, legend, view.log]);
    section.dataset.port = port.port;
    if (port.backend === 'scripted' || port.backend === 'loopback') {
      const input = el('input', 'send-text');
      input.autocomplete = 'off';
      const end = el('select', 'line-end');
      for (const [value, label] of [['none', 'no line end'], ['cr', '\\r'], ['lf', '\\n'], ['crlf', '\\r\\n']])
        end.append(new Option(label, value));
      const form = el('form', 'row-form', null,
        [el('label', '', 'bytes in (\\r \\n \\xHH) ', [input]), el('label', '', 'line end ', [end]),
         el('button', '', 'Send')]);
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        try {
          send({ type: 'serial', port: port.port, bytes: unescapeBytes(input.value) + lineEnds[end.value] });
          input.value = '';
        } catch (error) { say('serial ' + port.port + ': ' + error.message); }
      });
      section.append(form);
    }
    portViews.set(port.port, view);
    showPortHeading(view, port.settings, 0);
    return section;
  }));
}

function showPortHeading(view, settings, queued) {
  view.heading.textContent = 'Serial ' + view.port.port + ' · ' + view.port.backend + ' · ' +
    settings + (queued ? ' · ' + queued + ' queued' : '');
}

// Bytes that came on a port: onto its last line while that goes the same
// way and has no line end yet, else onto new ones.
function addSerial(view, entry) {
  let rest = entry.bytes;
  while (rest.length) {
    let last = view.lines[view.lines.length - 1];
    if (!last || last.dir !== entry.dir || last.closed) {
      last = { dir: entry.dir, bytes: '', ms: entry.ms, closed: false };
      view.lines.push(last);
    }
    const end = rest.search(/\r\n|\n|\r/);
    const cut = end < 0 ? rest.length : end + (rest.startsWith('\r\n', end) ? 2 : 1);
    last.bytes += rest.slice(0, cut);
    last.closed = end >= 0;
    rest = rest.slice(cut);
  }
  while (view.lines.length > 500) view.lines.shift();
}

function showBytes(view) {
  view.log.replaceChildren(...view.lines.map((line) => {
    const text = view.hex ? Array.from(line.bytes, (c) => hex2(c.charCodeAt(0))).join(' ')
      : escapeBytes(line.bytes);
    const node = el('div', 'serial-line ' + line.dir, null, [
      el('span', 'time', msText(line.ms)), el('span', 'dir', line.dir === 'out' ? '→' : '←'),
      el('span', 'text', text)]);
    node.dataset.dir = line.dir;
    return node;
  }));
  view.log.scrollTop = view.log.scrollHeight;
}

function buildCounters(counters) {
  $('counters').replaceChildren(...counters.map((counter) => {
    const steps = el('input', 'narrow');
    steps.type = 'number'; steps.min = '1'; steps.max = '1000000'; steps.value = '1';
    steps.setAttribute('aria-label', 'pulses for counter ' + counter);
    const pulse = (n) => send({ type: 'counter', counter, steps: n });
    const plusOne = button('+1', () => pulse(1));
    plusOne.setAttribute('aria-label', '+1 on counter ' + counter);
    const plusN = button('+N', () => pulse(Number(steps.value)), 'plus-n');
    plusN.setAttribute('aria-label', '+N on counter ' + counter);
    const item = el('li', 'counter', null, [el('span', 'name', String(counter)), el('span', 'value', '0'),
      plusOne, steps, plusN]);
    item.dataset.counter = counter;
    return item;
  }));
}

const faultNames = ['out-of-paper', 'device-error', 'not-printer', 'buffer-full'];

function buildFaults(present) {
  $('printerPanel').hidden = !present;
  $('faults').replaceChildren(...faultNames.map((fault) => {
    const node = button(fault, () =>
      send({ type: 'printer', fault, on: node.getAttribute('aria-pressed') !== 'true' }), 'fault');
    node.dataset.fault = fault;
    node.setAttribute('aria-pressed', 'false');
    return node;
  }));
}

// Only a line that holds a step takes a breakpoint: its number is the
// toggle; any other line's number is plain text.
function buildScript(lines, diagnostics, steps) {
  lineItems.length = 0;
  failedLines.length = 0;
  const list = $('script');
  list.replaceChildren();
  lines.forEach((text, index) => {
    const number = index + 1;
    let toggle = el('span', 'ln', String(number));
    if (steps.has(number)) {
      toggle = button(String(number), () => toggleBreakpoint(number), 'ln');
      toggle.setAttribute('aria-label', 'line ' + number + ': breakpoint');
    }
    const item = el('li', 'line', null, [toggle, el('code', '', text || ' ')]);
    item.dataset.line = number;
    if (steps.has(number)) item.dataset.step = '';
    list.append(item);
    lineItems[number] = item;
  });
  for (const d of diagnostics) {
    const item = lineItems[d.line];
    const note = el('p', 'diagnostic ' + d.severity,
      d.severity + (d.column ? ' (column ' + d.column + ')' : '') + ': ' + d.message);
    if (item) item.append(note); else list.before(note);
  }
}

const toggleBreakpoint = (line) => send({ type: 'breakpoint', line, on: !breakpoints.has(line) });

function showBreakpoints(lines) {
  breakpoints.clear();
  for (const line of lines) breakpoints.add(line);
  lineItems.forEach((item, line) => {
    if (!item || !('step' in item.dataset)) return;
    item.classList.toggle('breakpoint', breakpoints.has(line));
    item.firstChild.setAttribute('aria-pressed', String(breakpoints.has(line)));
  });
}

// --- state: everything that changes ------------------------------------

function onState(message) {
  state = message;
  showDisplay(message.display);
  showRun(message);
  showVariables(message.variables);
  for (const row of $('counters').children)
    row.querySelector('.value').textContent = String(message.counters[row.dataset.counter] || 0);
  for (const node of $('faults').children)
    node.setAttribute('aria-pressed', String(message.printerFaults.includes(node.dataset.fault)));
  for (const port of message.ports) {
    const view = portViews.get(port.port);
    if (view) showPortHeading(view, port.settings, port.queued);
  }
  if (message.breakpoints) showBreakpoints(message.breakpoints);
  $('speed').value = message.speed;
}

function showDisplay(display) {
  const rows = $('display').children;
  for (let r = 0; r < rows.length; ++r) {
    const text = display.rows[r] || '';
    const modes = display.modes[r] || '';
    const spoken = rows[r].querySelector('.row-text');
    const said = 'row ' + (r + 1) + ': ' + (text.trim() === '' ? 'blank' : text.trimEnd());
    if (spoken.textContent !== said) spoken.textContent = said;
    const cells = rows[r].querySelectorAll('.cell');
    for (let c = 0; c < cells.length; ++c) {
      cells[c].textContent = text[c] || ' ';
      cells[c].classList.toggle('inverted', modes[c] === '1');
      cells[c].classList.toggle('cursor', display.cursor.visible &&
        display.cursor.row === r && display.cursor.column === c);
    }
  }
}

function showRun(message) {
  const running = message.run === 'running';
  const where = !message.line || message.run === 'ended' ? ''
    : (message.recordRunning ? ' inside line ' : running ? ' at line ' : ' before line ') + message.line;
  $('runState').textContent = message.run + where + (message.why ? ' · ' + message.why : '') +
    (message.waitsForInput ? ' · waits for input (the clock keeps to the wall clock)' : '');
  // Told aloud when the run's state or its reason changes, not at each line it passes.
  const told = message.run + (message.why ? ': ' + message.why : '');
  if ($('announce').textContent !== told) $('announce').textContent = told;
  $('runState').dataset.run = message.run;
  $('runState').dataset.waits = message.waitsForInput ? 'input' : '';
  $('clock').textContent = message.clockText + ' · t = ' + msText(message.ms);
  $('clock').dataset.ms = message.ms;
  $('expectations').textContent = 'held ' + message.held + ', failed ' + message.failed +
    ' · last result ' + message.lastResult;
  $('expectations').classList.toggle('failing', message.failed > 0);
  const ended = message.run === 'ended';
  // Only the end turns the controls off: a button that went off while the
  // run flickers between running and paused would lose the keyboard's focus.
  for (const id of ['run', 'pause', 'step', 'continue']) $(id).disabled = ended;
  // After the end nothing reaches a terminal: the input controls say so.
  const inputs = document.querySelectorAll('#keypad button, #scanForm button, .port form button, ' +
    '#varForm button, #faults button, #counters button');
  for (const node of inputs) node.disabled = ended;
  $('keypad').title = ended ? 'the run has ended: Restart runs the script again' : '';
  $('runUntil').disabled = ended || !hello || hello.clock !== 'virtual';
  const outcome = message.outcome;
  $('outcome').textContent = outcome
    ? 'ended ' + outcome.status + (outcome.message ? ': ' + outcome.message : '') +
      (outcome.status === 'failed' && failedLines.length ? ': the expectation at line ' + failedLines[0] + ' failed' : '') +
      ' (exit status ' + outcome.exitStatus + ')'
    : '';
  $('outcome').dataset.status = outcome ? outcome.status : '';
  $('outcome').dataset.exitStatus = outcome ? outcome.exitStatus : '';
  for (const item of $('script').querySelectorAll('.current'))
    item.classList.remove('current', 'inside', 'before');
  const item = lineItems[message.line];
  if (item && !ended) {
    item.classList.add('current', message.recordRunning ? 'inside' : 'before');
    if (!running) showInList($('script'), item);
  }
}

// Scrolls the list itself (never the page) so that the item is in view.
function showInList(list, item) {
  const top = item.offsetTop;
  if (top < list.scrollTop || top + item.offsetHeight > list.scrollTop + list.clientHeight)
    list.scrollTop = Math.max(0, top - list.clientHeight / 3);
}

function showVariables(variables) {
  const body = $('vars');
  const shown = new Map(Array.from(body.children, (row) => [row.dataset.number, row]));
  const numbers = Object.keys(variables).sort((a, b) => Number(a) - Number(b));
  const rows = numbers.map((number) => {
    let row = shown.get(number);
    if (!row) {
      const edit = button('', () => startEdit(number), 'var-text');
      row = el('tr', '', null, [el('th', '', number), el('td', '', null, [edit]), el('td', 'var-length')]);
      row.dataset.number = number;
      row.firstChild.scope = 'row';
    }
    if (editing !== number) showText(row.querySelector('.var-text'), variables[number]);
    row.querySelector('.var-length').textContent = String(variables[number].length);
    return row;
  });
  if (editing !== null && !variables[editing]) rows.push(shown.get(editing));
  body.replaceChildren(...rows.filter(Boolean));
}

// A variable's text with each blank shown as a raised dot, so that a sign
// place or a trailing blank is seen; its name says the same in words.
function showText(node, bytes) {
  const text = escapeBytes(bytes);
  node.dataset.text = text;
  node.replaceChildren(...Array.from(text, (c) => (c === ' ' ? el('span', 'blank', '·') : c)));
  const blanks = (bytes.match(/ /g) || []).length;
  node.setAttribute('aria-label', '"' + text + '", ' + counted(bytes.length, 'character') +
    (blanks ? ', ' + counted(blanks, 'blank') : '') + ': edit');
}

function startEdit(number) {
  const row = Array.from($('vars').children).find((r) => r.dataset.number === number);
  const cell = row.querySelector('td');
  const input = el('input', 'var-input');
  input.value = escapeBytes(state.variables[number] || '');
  input.setAttribute('aria-label', 'text of variable ' + number);
  editing = number;
  const finish = () => {
    if (editing !== number) return;
    editing = null;
    cell.replaceChildren(button('', () => startEdit(number), 'var-text'));
    showText(cell.querySelector('.var-text'), state.variables[number] || '');
    if (state) showVariables(state.variables);
    cell.querySelector('.var-text')?.focus();
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (setVariable(number, input.value)) finish();
    } else if (event.key === 'Escape') { event.preventDefault(); finish(); }
  });
  input.addEventListener('blur', finish);
  cell.replaceChildren(input);
  input.focus();
}

function setVariable(number, text) {
  try {
    send({ type: 'var', number: Number(number), text: unescapeBytes(text) });
    return true;
  } catch (error) { say('variable ' + number + ': ' + error.message); return false; }
}

// --- log: what happened since the last one ------------------------------

// A port's bytes, the roll and the transcript keep their last 64 KiB, as
// the server keeps them for a page that connects late.
const kept = (text) => (text.length > 65536 ? text.slice(-65536) : text);

function onLog(message) {
  for (const entry of message.serial || []) {
    const view = portViews.get(entry.port);
    if (view) addSerial(view, entry);
  }
  if (message.serial) for (const view of portViews.values()) showBytes(view);
  for (const frame of message.frames || []) addFrame(frame);
  if (message.printed) {
    $('roll').textContent = kept($('roll').textContent + message.printed.map((entry) => entry.text).join(''));
    $('roll').scrollTop = $('roll').scrollHeight;
  }
  for (const tone of message.tones || [])
    append($('tones'), 'tone ' + tone.tone + ', duration ' + tone.duration + ' at ' + msText(tone.ms));
  if (message.tones) {
    const flash = $('toneFlash');
    flash.classList.remove('sounding');
    void flash.offsetWidth; // restarts the flash's animation
    flash.classList.add('sounding');
  }
  const failed = (message.steps || []).filter((step) => step.held === false);
  failed.forEach(markFailed);
  if (failed.length && state) showRun(state);
  if (message.steps) {
    $('log').textContent = kept($('log').textContent + message.steps.map((step) => step.text.replace(/\n?$/, '\n')).join(''));
    $('log').scrollTop = $('log').scrollHeight;
  }
  const notices = (message.notices || []).slice();
  if (message.dropped) notices.push(message.dropped + ' entries left out: more came than one message holds');
  for (const notice of notices) append($('notices'), notice);
}

// An expectation that failed: its line marked, what was expected and what
// was there beside it, and the outcome then names the line.
function markFailed(step) {
  const item = lineItems[step.line];
  failedLines.push(step.line);
  if (!item) return;
  item.classList.add('failed');
  item.append(el('p', 'diagnostic failed',
    'failed: expected "' + escapeBytes(step.expected) + '", actual "' + escapeBytes(step.actual) + '"'));
  if (!state || state.run !== 'running') showInList($('script'), item);
}

// A screen the module drew, at the end of the list of the last 50.
let framesShown = 0;
function addFrame(frame) {
  const rows = frame.rows.map((row, r) => {
    const line = el('code', 'frame-row');
    Array.from(row).forEach((c, i) => line.append(frame.modes[r][i] === '1' ? el('mark', '', c) : c));
    return line;
  });
  const item = el('li', 'frame', null, [el('span', 'time', msText(frame.ms) + ' · line ' + frame.line), ...rows]);
  $('frames').append(item);
  while ($('frames').children.length > 50) $('frames').firstChild.remove();
  $('frameCount').textContent = '(' + (++framesShown) + ')';
}

// A list item at the end of a list that keeps its last 100.
function append(list, text) {
  list.append(el('li', '', text));
  while (list.children.length > 100) list.firstChild.remove();
}

function onTranscript(message) {
  const type = message.format === 'json' ? 'application/json' : 'text/plain';
  const link = el('a', 'hidden-link');
  link.href = URL.createObjectURL(new Blob([message.content], { type }));
  link.download = message.name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  say('transcript ' + message.name + ' downloaded');
}

const handlers = {
  hello: onHello,
  state: onState,
  log: onLog,
  transcript: onTranscript,
  refused: (message) => say('refused: ' + message.message),
  saved: (message) => say('variables saved to ' + message.name),
  confirm: (message) => {
    if (message.action === 'saveVars' && window.confirm(message.message))
      send({ type: 'saveVars', name: message.name, replace: true });
    else say('not saved: ' + message.name + ' kept as it is');
  },
  testSaved: (message) => say('saved as a test: ' + message.files.join(', ') +
    ' beside the script (termsim test runs it)'),
  restarting: (message) => {
    restarting = true;
    say(message.reload ? 'reloading the script…' : 'restarting the run…');
  },
  loaded: (message) => say('variables loaded from ' + message.name),
};

// --- the socket --------------------------------------------------------

let restarting = false; // the studio starts anew: connect again at once
let reconnects = 0;

function connect() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
    '/ws?token=' + encodeURIComponent(token);
  socket = new WebSocket(url);
  socket.addEventListener('open', () => {
    restarting = false;
    $('connection').textContent = 'connected';
    document.body.classList.remove('lost');
  });
  socket.addEventListener('message', (event) => {
    let message;
    try { message = JSON.parse(event.data); } catch { say('the server sent no JSON'); return; }
    const handle = handlers[message.type];
    if (handle) handle(message);
  });
  socket.addEventListener('close', () => {
    const soon = restarting && reconnects < 40;
    if (!soon) {
      restarting = false;
      $('connection').textContent = 'connection lost: trying again every 2 s';
      document.body.classList.add('lost');
    }
    ++reconnects;
    setTimeout(connect, soon ? 150 : 2000);
  });
}

// --- the page's own controls -------------------------------------------

const onSubmit = (id, action) =>
  $(id).addEventListener('submit', (event) => { event.preventDefault(); action(); });

// The buttons that send one fixed message each.
const clicks = {
  run: { type: 'run' }, continue: { type: 'run' }, pause: { type: 'pause' }, step: { type: 'step' },
  downloadText: { type: 'transcript', format: 'text' }, downloadJson: { type: 'transcript', format: 'json' },
  restart: { type: 'restart' }, reload: { type: 'reload' }, saveTest: { type: 'saveTest' },
};

function wire() {
  for (const [id, message] of Object.entries(clicks)) $(id).addEventListener('click', () => send(message));
  $('speed').addEventListener('change', () => send({ type: 'speed', speed: $('speed').value }));
  onSubmit('untilForm', () => {
    const value = Number($('until').value);
    if ($('until').value === '' || !(value >= 0)) { say('run until: a time of 0 or more'); return; }
    send({ type: 'runUntil', ms: Math.round($('untilUnit').value === 's' ? value * 1000 : value) });
  });
  onSubmit('scanForm', () => {
    try {
      send({ type: 'scan', data: unescapeBytes($('scanText').value),
             scanType: Number($('scanType').value || 0), flag: Number($('scanFlag').value || 0) });
    } catch (error) { say('scan: ' + error.message); }
  });
  onSubmit('varForm', () => {
    if ($('varNumber').value === '') { say('variable: a number, 0 to 65535'); return; }
    if (setVariable($('varNumber').value, $('varText').value)) $('varText').value = '';
  });
  $('loadVars').addEventListener('click', () => send({ type: 'loadVars', name: $('varFile').value }));
  $('saveVars').addEventListener('click', () => send({ type: 'saveVars', name: $('varFile').value }));
  $('display').addEventListener('keydown', onDisplayKey);
  $('display').addEventListener('click', () => $('display').focus());
  document.addEventListener('keydown', onShortcut);
}

// A key on the focused display: a named terminal key by its browser key,
// a printable character as the character; anything with Ctrl, Alt or Meta
// stays the browser's.
function onDisplayKey(event) {
  if (!hello || event.ctrlKey || event.altKey || event.metaKey) return;
  const named = hello.keys.find((key) => key.browser === event.key);
  const code = event.key.length === 1 ? event.key.charCodeAt(0) : -1;
  if (named) send({ type: 'key', word: named.word });
  else if ((code >= 0x20 && code <= 0x7e) || (code >= 0xa0 && code <= 0xff)) send({ type: 'key', char: event.key });
  else return;
  event.preventDefault();
  event.stopPropagation();
}

const shortcuts = { F8: 'run', F7: 'pause', F10: 'step' };

function onShortcut(event) {
  if (event.altKey && (event.key === 'd' || event.key === 'D')) {
    event.preventDefault();
    $('display').focus();
    return;
  }
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (shortcuts[event.key]) {
    event.preventDefault();
    send({ type: shortcuts[event.key] });
  } else if (event.key === 'F9') {
    const item = document.activeElement && document.activeElement.closest('#script .line[data-step]');
    if (item) { event.preventDefault(); toggleBreakpoint(Number(item.dataset.line)); }
  }
}

wire();
connect();

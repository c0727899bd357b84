// An example's events file read as its lines say, and performed through
// the studio page's controls: a wait runs the virtual clock to that time
// with "run until", actions go in through the keypad, the display, the
// scan box, a serial send box, the variable form, a counter's pulses and
// the printer's toggles while the run is paused there, and a "when" runs
// on in short spans until the page shows its text.
import * as studio from './harness.mjs';

const durationUnits = { ms: 1, s: 1000, m: 60000, h: 3600000 };

function duration(word) {
  const match = /^(\d+)(ms|s|m|h)$/.exec(word);
  if (!match) throw new Error('no duration: ' + word);
  return Number(match[1]) * durationUnits[match[2]];
}

// The text after a line's words: quoted (with C escapes) or the rest as written.
function textArgument(rest) {
  rest = rest.trim();
  if (rest.startsWith('"')) return studio.cUnescape(rest.slice(1, rest.lastIndexOf('"')));
  return studio.cUnescape(rest);
}

// Each event line as {kind, ...}; blank and # lines left out.
export function parseEvents(text) {
  const events = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const [kind, ...words] = line.split(/\s+/);
    const after = (n) => line.split(/\s+/).slice(0, n + 1).join(' ').length;
    if (kind === 'wait') events.push({ kind, ms: duration(words[0]) });
    else if (kind === 'key') events.push({ kind, name: words[0].toUpperCase() });
    else if (kind === 'type') events.push({ kind, text: textArgument(line.slice(after(0))) });
    else if (kind === 'scan') {
      const event = { kind, scanType: 0, flag: 0 };
      let n = 0;
      for (; /^(type|flag)=/.test(words[n] || ''); ++n) {
        const [name, value] = words[n].split('=');
        event[name === 'type' ? 'scanType' : 'flag'] = Number(value);
      }
      events.push({ ...event, data: textArgument(line.slice(after(n))) });
    } else if (kind === 'serial' || kind === 'var')
      events.push({ kind, which: Number(words[0]), text: textArgument(line.slice(after(1))) });
    else if (kind === 'counter') events.push({ kind, counter: Number(words[0]), change: words[1] });
    else if (kind === 'printer') events.push({ kind, state: words[0] });
    else if (kind === 'when') {
      const within = words[2]?.startsWith('within=') ? 1 : 0;
      events.push({ kind, what: words[0], which: Number(words[1]),
                    text: textArgument(line.slice(after(2 + within))) });
    } else throw new Error('unknown event line: ' + line);
  }
  return events;
}

const faultToggles = ['out-of-paper', 'device-error', 'not-printer', 'buffer-full'];

async function printer(page, stateWord) {
  const pressed = async (fault) =>
    (await page.getAttribute(`#faults [data-fault="${fault}"]`, 'aria-pressed')) === 'true';
  if (stateWord === 'ok') {
    for (const fault of faultToggles) if (await pressed(fault)) await page.click(`#faults [data-fault="${fault}"]`);
  } else if (faultToggles.includes(stateWord)) {
    if (!(await pressed(stateWord))) await page.click(`#faults [data-fault="${stateWord}"]`);
  } else throw new Error('the page has no toggle for printer ' + stateWord);
}

// Whether the page shows what a "when" waits for.
async function shows(page, event) {
  if (event.what === 'row') return (await studio.displayRows(page))[event.which].includes(event.text);
  return (await studio.serialShown(page, event.which, 'out')).includes(studio.escapeBytes(event.text));
}

const whenSpanMs = 100;

// Performs the events; resolves when the last one is done, the run paused
// after it.
export async function perform(page, events) {
  let base = 0; // the terminal time the present part of the file counts from
  let waited = 0;
  for (const event of events) {
    switch (event.kind) {
      case 'wait':
        waited += event.ms;
        await studio.runUntil(page, base + waited);
        break;
      case 'key': await studio.pressKey(page, event.name); break;
      case 'type': await studio.typeText(page, event.text); break;
      case 'scan': await studio.scan(page, event.data, event.scanType, event.flag); break;
      case 'serial': await studio.sendSerial(page, event.which, event.text); break;
      case 'var': await studio.setVariable(page, event.which, event.text); break;
      case 'counter':
        if (!event.change.startsWith('+')) throw new Error('the page pulses counters; it cannot set one to ' + event.change);
        await studio.pulse(page, event.counter, Number(event.change.slice(1)));
        break;
      case 'printer': await printer(page, event.state); break;
      case 'when': {
        let shown = await studio.runShown(page);
        while (!(await shows(page, event))) {
          if (shown.run === 'ended') throw new Error('the run ended before ' + JSON.stringify(event));
          shown = await studio.runUntil(page, shown.ms + whenSpanMs);
        }
        base = shown.ms;
        waited = 0;
        break;
      }
    }
  }
}

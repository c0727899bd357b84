// The studio's server as a foreign page or a rebound name meets it: no
// token, a wrong token, a foreign Host, a WebSocket from a foreign Origin;
// each against the same request that is let in, so that each check can fail.
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as studio from './harness.mjs';

let run;
let address;
before(async () => {
  const desk = path.join(studio.root, 'tests/browser/desk');
  run = await studio.startStudio(path.join(desk, 'desk.tsim'), [], desk);
  address = new URL(run.url);
});
after(async () => { if (run) await studio.stopStudio(run); }); // at once when it has ended

// One GET, or a WebSocket upgrade, with the given headers; resolves with the
// status the server answers (101 for an upgrade taken).
function request(pathAndQuery, headers = {}, upgrade = false) {
  return new Promise((resolve, reject) => {
    const extra = upgrade ? { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                              'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' } : {};
    const req = http.request({ host: address.hostname, port: address.port, path: pathAndQuery,
                               headers: { Host: address.host, ...extra, ...headers } });
    req.on('response', (response) => { response.resume(); resolve(response.statusCode); });
    req.on('upgrade', (response, socket) => { socket.destroy(); resolve(response.statusCode); });
    req.on('error', reject);
    req.end();
  });
}

test('requests without the right token, Host or Origin are refused with 403', async () => {
  const token = address.searchParams.get('token');
  const wrong = token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
  const cases = [
    ['the page with its token', '/?token=' + token, {}, false, 200],
    ['the page without a token', '/', {}, false, 403],
    ['the page with a wrong token', '/?token=' + wrong, {}, false, 403],
    ['the script with a shorter token', '/studio.js?token=' + token.slice(1), {}, false, 403],
    ['the page under a foreign Host', '/?token=' + token, { Host: 'evil.example:' + address.port }, false, 403],
    ['the page from a foreign Origin', '/?token=' + token, { Origin: 'http://evil.example' }, false, 403],
    ['the socket from its own Origin', '/ws?token=' + token, { Origin: address.origin }, true, 101],
    ['the socket from a foreign Origin', '/ws?token=' + token, { Origin: 'http://evil.example' }, true, 403],
    ['the socket under a foreign Host', '/ws?token=' + token,
     { Host: 'evil.example', Origin: 'http://evil.example' }, true, 403],
    ['the socket without a token', '/ws', { Origin: address.origin }, true, 403],
  ];
  for (const [what, where, headers, upgrade, status] of cases)
    assert.equal(await request(where, headers, upgrade), status, what);
});

test('SIGTERM before the run has ended ends termsim at once with 128 + 15', async () => {
  const stopped = await studio.stopStudio(run);
  assert.deepEqual(stopped.exit, { code: 143, signal: null });
  assert.ok(stopped.ms < 2000, `ended after ${stopped.ms} ms`);
});

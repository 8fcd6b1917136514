// Messages no page should send, through the command host under Wine: each is
// dropped with one line on standard error and no answer, and the host answers
// the next call as before.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { BUILD } from './harness.mjs';
import { CommandHost } from './host.mjs';

let host;
before(async () => { host = await CommandHost.start(path.join(BUILD, 'host', 'command-host.exe')); });
after(async () => { if (host) await host.stop(); });

let nextId = 0;

// Sends `line` as it stands, then a plain call; resolves with the plain
// call's answer and whatever answered the id of `line`.
async function sendThenCall(line, id) {
  const follow = ++nextId + 1_000_000;
  host.child.stdin.write(line + '\n');
  host.send({ key: host.key, id: follow, cmd: 'check_status', args: {} });
  const answer = await host.next((m) => m.id === follow, 60_000);
  return { answer, stray: host.lines.filter((m) => m.id === id) };
}

const message = (id, argsText) => `{"key":${JSON.stringify(host.key)},"id":${id},"cmd":"check_status","args":${argsText}}`;

test('a deeply nested message is dropped unread and the host goes on', async () => {
  const cases = [
    // [what, args text, answered]
    ['50,000 nested arrays', '['.repeat(50_000) + ']'.repeat(50_000), false],
    ['50,000 nested objects', '{"a":'.repeat(50_000) + '0' + '}'.repeat(50_000), false],
    ['20 nested arrays', '['.repeat(20) + ']'.repeat(20), true],
  ];
  for (const [what, args, answered] of cases) {
    const id = ++nextId;
    const before = host.stderr.length;
    const { answer, stray } = await sendThenCall(message(id, args), id);
    assert.equal(answer.ok, true, what + ': the next call is answered');
    if (answered) {
      assert.equal(stray.length, 1, what);
      assert.equal(stray[0].ok, true, what);
    } else {
      assert.deepEqual(stray, [], what + ': never answered');
      await waitFor(() => /dropped a message nested more than \d+ levels deep/.test(host.stderr.slice(before)), what);
    }
  }
});

test('an oversize message is dropped unread; the command host reads its 20 MB line in linear time', async (t) => {
  // Two things in one run. The drop is the bridge's, as in the program: a
  // message over the size is dropped by its size alone, with one line on
  // standard error and no answer. The timing is the command host's own: the
  // program gets each message whole from its web view and reads no lines,
  // so it guards the host's reader of standard input, on which every
  // end-to-end test stands, and says nothing of the program.
  // A line and the call after it, timed. A 2 MB line in the same run is the
  // measure: a reader that searched the whole line again for every read
  // (16 s here for 20 MB) is quadratic, about 100 times slower for ten times
  // the line; a linear one about ten times.
  const timed = async (argsText) => {
    const id = ++nextId;
    const started = Date.now();
    const result = await sendThenCall(message(id, argsText), id);
    return { ...result, ms: Date.now() - started };
  };
  const small = await timed(`{"pad":"${'s'.repeat(2 * 1024 * 1024)}"}`);
  assert.equal(small.answer.ok, true);
  assert.equal(small.stray.length, 1, 'a 2 MB message is a call');

  const before = host.stderr.length;
  const big = await timed(`{"pad":"${'x'.repeat(20 * 1024 * 1024)}"}`);
  t.diagnostic(`a 2 MB line and the call after it: ${small.ms} ms; a 20 MB line: ${big.ms} ms`);
  assert.equal(big.answer.ok, true);
  assert.deepEqual(big.stray, []);
  await waitFor(() => /dropped a message of more than \d+ bytes/.test(host.stderr.slice(before)), 'oversize');
  assert.ok(big.ms < 30 * Math.max(small.ms, 20), `20 MB: ${big.ms} ms against 2 MB: ${small.ms} ms`);

  // A message just under the size is still a call.
  const near = ++nextId;
  const { stray: answered } = await sendThenCall(message(near, `{"pad":"${'y'.repeat(7 * 1024 * 1024)}"}`), near);
  assert.equal(answered.length, 1);
  assert.equal(answered[0].ok, true);
});

async function waitFor(condition, what) {
  const until = Date.now() + 5_000;
  while (!condition()) {
    if (Date.now() > until) assert.fail(`${what}: no line on standard error; it holds:\n${host.stderr.slice(-500)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The shell's events as a page uses them: headless Chromium runs the page
// with the scripts the command host hands out, and the host under Wine keeps
// the listeners. Listen, emit, emit to this window and to another, stop
// listening, and a reload that ends the old document's listeners.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm, cp } from 'node:fs/promises';
import path from 'node:path';
import { BUILD, driveC, openPage } from './harness.mjs';
import { CommandHost } from './host.mjs';
import { launchBrowser } from '../page/harness.mjs';

const DIR = path.join(driveC(), 'corvindle-events');

let host, browser, page, context;
before(async () => {
  await rm(DIR, { recursive: true, force: true });
  await mkdir(DIR, { recursive: true });
  await cp(path.join(BUILD, 'host', 'command-host.exe'), path.join(DIR, 'command-host.exe'));
  host = await CommandHost.start(path.join(DIR, 'command-host.exe'));
  browser = await launchBrowser();
  ({ page, context } = await openPage(browser.browser, host));
});
after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
});

// The posts the host printed for `event` so far.
const postsOf = (event) => host.lines.filter((m) => m.event === event && !('ok' in m));

// Listens in the page; what the handlers see lands in window.__seen[name].
function listenInPage(names) {
  return page.evaluate(async (names) => {
    window.__seen = window.__seen ?? {};
    window.__stop = window.__stop ?? {};
    for (const name of names) {
      window.__seen[name] = [];
      window.__stop[name] = await window.webshell.event.listen(name, (e) => window.__seen[name].push(e));
    }
  }, names);
}

// Emits `barrier` to this window and waits until its listener has it: every
// post sent before it has arrived by then.
async function settle(barrier) {
  await page.evaluate((name) => window.webshell.event.emit(name, 'barrier'), barrier);
  await page.waitForFunction((name) => window.__seen[name].length > 0, barrier, { timeout: 30_000 });
  await page.evaluate((name) => { window.__seen[name] = []; }, barrier);
}

const seen = (name) => page.evaluate((n) => window.__seen[n], name);

test('listen, emit, emit to this window and to another, stop', async () => {
  await listenInPage(['demo:ping', 'demo/other', 'barrier']);
  const answers = await page.evaluate(async () => {
    const ev = window.webshell.event;
    return [
      await ev.emit('demo:ping', { n: 1 }),
      await ev.emitTo('main', 'demo:ping', { n: 2 }),
      await ev.emitTo('settings', 'demo:ping', { n: 3 }),  // a window with no listener: nobody hears it
      await ev.emit('demo:ping'),
      await ev.emit('demo/other', ['a', 'b']),
    ];
  });
  assert.deepEqual(answers, [null, null, null, null, null]);
  await settle('barrier');

  const pings = await seen('demo:ping');
  assert.deepEqual(pings.map((e) => [e.event, e.payload]), [['demo:ping', { n: 1 }], ['demo:ping', { n: 2 }], ['demo:ping', null]]);
  assert.equal(typeof pings[0].id, 'number');
  assert.ok(pings.every((e) => e.id === pings[0].id && Object.keys(e).sort().join() === 'event,id,payload'));
  assert.deepEqual((await seen('demo/other')).map((e) => e.payload), [['a', 'b']]);
  // What the native side posted: one post a listener and emit, handler named.
  assert.equal(postsOf('demo:ping').length, 3);
  assert.ok(postsOf('demo:ping').every((m) => typeof m.handler === 'number' && m.id === pings[0].id));

  // Stopped: the handler is called no more, and the host keeps no listener.
  const stopped = await page.evaluate(async () => [await window.__stop['demo:ping'](), await window.__stop['demo:ping']()]);
  assert.deepEqual(stopped, [null, null]);
  const before = postsOf('demo:ping').length;
  await page.evaluate(() => window.webshell.event.emit('demo:ping', { n: 4 }));
  await settle('barrier');
  assert.equal((await seen('demo:ping')).length, 3);
  assert.equal(postsOf('demo:ping').length, before, 'the host still had the stopped listener');

  // Names the native side refuses reject the page's call.
  const refused = await page.evaluate(() => window.webshell.event.listen('no spaces', () => {}).then(() => 'listening', (e) => e));
  assert.equal(refused, 'invalid event name: no spaces');
});

test('a reload ends the old document listeners; the new document listens afresh', async () => {
  await listenInPage(['demo:reload', 'barrier']);
  await page.evaluate(() => window.webshell.event.emit('demo:reload', 'before'));
  await settle('barrier');
  assert.deepEqual((await seen('demo:reload')).map((e) => e.payload), ['before']);
  assert.equal(postsOf('demo:reload').length, 1);

  await page.reload();
  await page.waitForFunction(() => typeof window.webshell?.event?.listen === 'function');
  // Nothing listens in the new document yet: the old listeners are gone from the host.
  await page.evaluate(() => window.webshell.event.emit('demo:reload', 'nobody'));
  await listenInPage(['demo:reload', 'barrier']);
  await page.evaluate(() => window.webshell.event.emit('demo:reload', 'after'));
  await settle('barrier');
  assert.deepEqual((await seen('demo:reload')).map((e) => e.payload), ['after']);
  assert.deepEqual(postsOf('demo:reload').map((m) => m.payload), ['before', 'after'],
    'a listener of the old document was still posted to');
});

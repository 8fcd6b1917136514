// The shell's global-object scripts in headless Chromium: the core script's
// calls and answers, its events, the drag region, the file-system and opener
// modules and the opener's link-click rules. A stand-in for chrome.webview records what
// the scripts post and hands answers back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
// No fallback: without the browser driver this suite cannot run, and that
// is a broken set-up, not a reason to pass.
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const SCRIPTS = path.resolve(here, '..', '..', 'webshell', 'scripts');
const ORIGIN = 'http://corvindle.localhost';
const KEY = 'k3y"</script>\u2028';

const core = (await readFile(path.join(SCRIPTS, 'core.js'), 'utf8')).replaceAll('__WEBSHELL_INVOKE_KEY__', JSON.stringify(KEY));
const fs = await readFile(path.join(SCRIPTS, 'fs.js'), 'utf8');
const opener = await readFile(path.join(SCRIPTS, 'opener.js'), 'utf8');

// Messages go to the test through a binding as well, so they survive a
// navigation that a click may start.
function standIn() {
  const listeners = [];
  window.__posted = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) {
      window.__posted.push(JSON.parse(JSON.stringify(message)));
      window.__record(JSON.stringify(message));
    },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
  };
  window.__answer = (data) => { for (const l of listeners) l({ data }); };
}

const PAGE = `<!doctype html><html><body>
<header data-webshell-drag-region><span id="title">Corvindle</span><button id="close">x</button><input id="field"></header>
<main id="plain">outside the region</main>
<a id="blank" href="https://example.com/" target="_blank">blank</a>
<a id="same" href="https://example.com/same">same</a>
<a id="file" href="file:///C:/Windows/notepad.exe" target="_blank">file</a>
<a id="mail" href="mailto:team@example.com" target="_blank">mail</a>
<a id="tel" href="tel:+351210000000" target="_blank">tel</a>
<a id="js" href="javascript:void(0)" target="_blank">js</a>
<a id="empty" href="" target="_blank">empty</a>
<a id="nohref" target="_blank">none</a>
<a id="cancelled" href="https://example.com/c" target="_blank">cancelled</a>
<a id="outer" href="https://example.com/outer" target="_blank"><b id="inner">inner</b></a>
<div id="host"></div>
<script>
  document.getElementById('cancelled').addEventListener('click', (e) => e.preventDefault());
  const root = document.getElementById('host').attachShadow({ mode: 'open' });
  root.innerHTML = '<a id="shadow" href="https://example.com/shadow" target="_blank">shadow</a>';
  window.__pageSawWebshell = typeof window.webshell === 'object';
</script>
</body></html>`;

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  });
});
after(async () => { if (browser) await browser.close(); });

async function openPage(scripts = [core, fs, opener]) {
  const context = await browser.newContext();
  const page = await context.newPage();
  // Nothing leaves the machine: the origin is served here, the rest refused.
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(ORIGIN + '/')) return route.fulfill({ status: 200, contentType: 'text/html', body: PAGE });
    return route.abort();
  });
  const recorded = [];
  await page.exposeFunction('__record', (text) => { recorded.push(JSON.parse(text)); });
  await page.addInitScript(standIn);
  for (const script of scripts) await page.addInitScript(script);
  await page.goto(ORIGIN + '/index.html');
  return { page, recorded, close: () => context.close() };
}

const posted = (page) => page.evaluate(() => window.__posted.splice(0));
test('the core script defines window.webshell before the page runs and calls go out with the key', async () => {
  const { page, close } = await openPage();
  try {
    assert.equal(await page.evaluate(() => window.__pageSawWebshell), true);
    const settled = page.evaluate(async () => {
      const ok = window.webshell.core.invoke('check_status', { a: 1 });
      const bad = window.webshell.core.invoke('install_all');
      const [first, second] = window.__posted;
      window.__answer({ id: 999, ok: true, value: 'for nobody' });
      window.__answer({ id: second.id, ok: false, error: 'Command install_all not found' });
      window.__answer({ id: first.id, ok: true, value: { installed: true } });
      return [await ok, await bad.catch((e) => 'rejected: ' + e)];
    });
    assert.deepEqual(await settled, [{ installed: true }, 'rejected: Command install_all not found']);
    const messages = await posted(page);
    assert.deepEqual(messages.map((m) => [m.key, m.cmd, m.args]), [
      [KEY, 'check_status', { a: 1 }],
      [KEY, 'install_all', {}],
    ]);
    assert.notEqual(messages[0].id, messages[1].id);

    await page.evaluate(() => {
      const w = window.webshell.window.current();
      w.minimize(); w.close(); w.startDragging(); w.toggleMaximize();
    });
    assert.deepEqual((await posted(page)).map((m) => m.cmd),
      ['window.minimize', 'window.close', 'window.start_dragging', 'window.internal_toggle_maximize']);
  } finally { await close(); }
});

test('a left press in the drag region drags, a double click toggles, controls and other buttons do not', async () => {
  const { page, close } = await openPage();
  try {
    await page.click('#title');
    assert.deepEqual((await posted(page)).map((m) => m.cmd), ['window.start_dragging']);
    await page.dblclick('#title');
    assert.deepEqual((await posted(page)).map((m) => m.cmd), ['window.start_dragging', 'window.internal_toggle_maximize']);
    await page.click('#close');
    await page.click('#field');
    await page.click('#plain');
    await page.click('#title', { button: 'right' });
    await page.click('#title', { button: 'middle' });
    assert.deepEqual(await posted(page), []);
  } finally { await close(); }
});

test('an event post never settles a call, whatever its id', async () => {
  const { page, close } = await openPage();
  try {
    const settled = await page.evaluate(async () => {
      const order = [];
      const call = window.webshell.core.invoke('check_status').then((v) => order.push(['resolved', v]),
        (e) => order.push(['rejected', e]));
      const { id } = window.__posted[0];
      window.__answer({ event: 'update/progress', id, handler: 1, payload: { pct: 5 } });
      window.__answer({ id, value: 'no ok member' });
      await new Promise((r) => setTimeout(r, 50));
      order.push('events seen');
      window.__answer({ id, ok: true, value: 'the answer' });
      await call;
      return order;
    });
    assert.deepEqual(settled, ['events seen', ['resolved', 'the answer']]);
  } finally { await close(); }
});

// The runtime may hand the next document an answer or a post that was meant
// for the one before it, whatever the native side does. Each document's ids
// and handler numbers are its own, so such a message finds nothing to settle.
test('an earlier document\'s answers and posts settle none of the next document\'s calls', async () => {
  const { page, recorded, close } = await openPage();
  try {
    const earlier = await page.evaluate(() => {
      const ws = window.webshell;
      for (let i = 0; i < 3; i++) ws.core.invoke('check_status');
      ws.event.listen('demo:a', () => {});
      return window.__posted.splice(0).map((m) => ({ id: m.id, handler: m.args.handler }));
    });
    await page.reload();
    const r = await page.evaluate(async (earlier) => {
      const ws = window.webshell;
      const settled = [];
      const seen = [];
      const calls = [0, 1, 2].map((i) => ws.core.invoke('check_status').then(
        (v) => settled.push([i, 'resolved', v]), (e) => settled.push([i, 'rejected', e])));
      const listening = ws.event.listen('demo:a', (e) => seen.push(e.payload));
      const own = window.__posted.splice(0);
      window.__answer({ id: own[3].id, ok: true, value: 41 });
      await listening;
      for (const { id, handler } of earlier) {
        window.__answer({ id, ok: true, value: 'for the earlier document' });
        window.__answer({ id, ok: false, error: 'for the earlier document' });
        if (handler !== undefined) window.__answer({ event: 'demo:a', id: 41, handler, payload: 'for the earlier document' });
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
      const before = settled.splice(0);
      window.__answer({ event: 'demo:a', id: 41, handler: own[3].args.handler, payload: 'its own' });
      for (const i of [2, 0, 1]) window.__answer({ id: own[i].id, ok: i !== 1, value: 'own ' + i, error: 'own ' + i });
      await Promise.all(calls);
      return { before, settled, seen, own: own.map((m) => ({ id: m.id, handler: m.args.handler })) };
    }, earlier);
    assert.deepEqual(r.before, [], 'an earlier document\'s answer settled a call');
    assert.deepEqual(r.settled, [[2, 'resolved', 'own 2'], [0, 'resolved', 'own 0'], [1, 'rejected', 'own 1']]);
    assert.deepEqual(r.seen, ['its own']);

    // Plain safe integers, counting up within a document, none shared
    // between the two; what the binding got through JSON is the same.
    const numbers = [...earlier, ...r.own].flatMap((m) => (m.handler === undefined ? [m.id] : [m.id, m.handler]));
    assert.ok(numbers.every((n) => Number.isSafeInteger(n) && n > 0), JSON.stringify(numbers));
    for (const doc of [earlier, r.own]) assert.deepEqual(doc.map((m) => m.id - doc[0].id), [0, 1, 2, 3]);
    assert.equal(new Set(numbers).size, numbers.length, 'a number of one document is one of the other\'s');
    assert.deepEqual(recorded.map((m) => m.id), [...earlier, ...r.own].map((m) => m.id));
  } finally { await close(); }
});

test('events: a post calls only the handler it names, for its event and listener, until it stops', async () => {
  const { page, close } = await openPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    const r = await page.evaluate(async () => {
      const ev = window.webshell.event;
      const answer = (m) => window.__answer(m);
      const seen = [];
      const listening = ev.listen('demo:a', (e) => seen.push(e));
      const [listenA] = window.__posted.splice(0);
      const a = listenA.args.handler;
      // A post that comes before listen's answer already reaches its handler.
      answer({ event: 'demo:a', id: 41, handler: a, payload: 'early' });
      answer({ id: listenA.id, ok: true, value: 41 });
      const stop = await listening;
      const throwing = ev.listen('demo:b', () => { throw new Error('the handler failed'); });
      const [listenB] = window.__posted.splice(0);
      answer({ id: listenB.id, ok: true, value: 42 });
      await throwing;
      const refused = ev.listen('demo:c', () => seen.push('refused listener called'));
      const [listenC] = window.__posted.splice(0);
      answer({ id: listenC.id, ok: false, error: 'no' });
      const refusal = await refused.catch((e) => 'rejected: ' + e);

      answer({ event: 'demo:b', id: 42, handler: listenB.args.handler, payload: 'throws' });
      answer({ event: 'demo:a', id: 41, handler: a, payload: { n: 1 } });
      answer({ event: 'demo:a', id: 41, handler: a });
      answer({ event: 'demo:b', id: 41, handler: a, payload: 'another event' });
      answer({ event: 'demo:a', id: 99, handler: a, payload: 'another listener' });
      answer({ event: 'demo:a', id: 41, handler: 999, payload: 'no such handler' });
      answer({ event: 'demo:c', id: 43, handler: listenC.args.handler, payload: 'listen was refused' });

      const stopping = stop();
      const [unlisten] = window.__posted.splice(0);
      answer({ id: unlisten.id, ok: true, value: null });
      await stopping;
      await stop();  // once only
      answer({ event: 'demo:a', id: 41, handler: a, payload: 'after stop' });
      await new Promise((resolve) => setTimeout(resolve, 50));
      return {
        seen,
        refusal,
        calls: [listenA, listenB, listenC, unlisten].map((m) => [m.cmd, m.args]),
        later: window.__posted.splice(0),
        notAFunction: await ev.listen('demo:d', 'not a function').catch((e) => 'rejected: ' + e),
      };
    });
    assert.deepEqual(r.seen, [
      { event: 'demo:a', id: 41, payload: 'early' },
      { event: 'demo:a', id: 41, payload: { n: 1 } },
      { event: 'demo:a', id: 41, payload: undefined },
    ]);
    assert.equal(r.refusal, 'rejected: no');
    assert.deepEqual(r.calls, [
      ['event.listen', { event: 'demo:a', handler: r.calls[0][1].handler }],
      ['event.listen', { event: 'demo:b', handler: r.calls[1][1].handler }],
      ['event.listen', { event: 'demo:c', handler: r.calls[2][1].handler }],
      ['event.unlisten', { event: 'demo:a', id: 41 }],
    ]);
    assert.equal(new Set(r.calls.slice(0, 3).map((c) => c[1].handler)).size, 3, 'each listener its own handler number');
    assert.deepEqual(r.later, [], 'a second stop called the native side again');
    assert.equal(r.notAFunction, 'rejected: the event handler is not a function');
    assert.deepEqual(errors, ['the handler failed'], 'a failing handler is the page\'s uncaught error, once');

    await page.evaluate(() => {
      const ev = window.webshell.event;
      ev.emit('demo:a', { x: 1 });
      ev.emit('demo:a');
      ev.emitTo('main', 'demo:a', 2);
      ev.emitTo('settings', 'demo:a');
    });
    assert.deepEqual((await posted(page)).map((m) => [m.cmd, m.args]), [
      ['event.emit', { event: 'demo:a', payload: { x: 1 } }],
      ['event.emit', { event: 'demo:a' }],
      ['event.emit_to', { event: 'demo:a', payload: 2, target: 'main' }],
      ['event.emit_to', { event: 'demo:a', target: 'settings' }],
    ]);
  } finally { await close(); }
});

test('the file-system and opener modules send what their commands read', async () => {
  const { page, close } = await openPage();
  try {
    await page.evaluate(() => {
      const { fs, opener } = window.webshell;
      fs.copyFile('a', 'b');
      fs.mkdir('d', { recursive: true, path: 'not this one' });
      fs.writeFile('f', new Uint8Array([104, 105]), { append: true });
      fs.writeFile('t', 'text');
      fs.exists('e', 'not an object');
      fs.rename('x', 'y');
      opener.revealItemInDir('C:\\r\\x.txt');
    });
    assert.deepEqual((await posted(page)).map((m) => [m.cmd, m.args]), [
      ['fs.copy_file', { from: 'a', to: 'b' }],
      ['fs.mkdir', { recursive: true, path: 'd' }],
      ['fs.write_file', { append: true, path: 'f', data: [104, 105] }],
      ['fs.write_file', { path: 't', data: 'text' }],
      ['fs.exists', { path: 'e' }],
      ['fs.rename', { oldPath: 'x', newPath: 'y' }],
      ['opener.reveal_item_in_dir', { path: 'C:\\r\\x.txt' }],
    ]);
  } finally { await close(); }
});

test('writeFile sends the bytes of every kind of binary data and refuses what is no data', async () => {
  const { page, close } = await openPage();
  try {
    const refused = await page.evaluate(async () => {
      const { fs } = window.webshell;
      const buffer = new Uint8Array([1, 2, 3, 4, 5, 6]).buffer;
      fs.writeFile('a', buffer);
      fs.writeFile('b', new DataView(buffer, 1, 3));
      fs.writeFile('c', new Uint8Array(buffer, 2, 2));
      fs.writeFile('d', new Uint16Array([0x0201, 0xFFFE]));
      fs.writeFile('e', new Int8Array([-1, 127]));
      fs.writeFile('f', new Float32Array([1]));
      fs.writeFile('g', new Uint8Array(0));
      fs.writeFile('h', [7, 8]);
      fs.writeFile('i', new Uint8ClampedArray([9]));
      // From another realm, where instanceof would not know it.
      const other = document.body.appendChild(document.createElement('iframe')).contentWindow;
      fs.writeFile('j', new other.Uint8Array([10, 11]).buffer);
      const out = [];
      for (const data of [undefined, null, 42, true, {}, { length: 2, 0: 1, 1: 2 }, new Set([1]), new Blob(['x'])]) {
        out.push(await fs.writeFile('z', data).then(() => 'written', (e) => e));
      }
      return out;
    });
    assert.deepEqual((await posted(page)).map((m) => [m.args.path, m.args.data]), [
      ['a', [1, 2, 3, 4, 5, 6]],
      ['b', [2, 3, 4]],
      ['c', [3, 4]],
      ['d', [1, 2, 0xFE, 0xFF]],
      ['e', [255, 127]],
      ['f', [0, 0, 0x80, 0x3F]],
      ['g', []],
      ['h', [7, 8]],
      ['i', [9]],
      ['j', [10, 11]],
    ]);
    const text = 'writeFile: data must be text, an ArrayBuffer, a typed array, a DataView or an array of bytes';
    assert.deepEqual(refused, Array(8).fill(text));
  } finally { await close(); }
});

// The native side drops a message of more than 8 MiB (its UTF-8 bytes as
// JSON) unanswered: the core script refuses such a call at once instead.
test('a call larger than a message may be is refused at once and never sent; one at the limit is sent', async () => {
  const { page, close } = await openPage();
  try {
    const result = await page.evaluate(async (max) => {
      const invoke = window.webshell.core.invoke;
      const bytes = (message) => new TextEncoder().encode(JSON.stringify(message)).length;
      // Ids of two digits from here on, so that every call's frame is as long.
      for (let i = 1; i < 10; i++) invoke('check_status');
      window.__posted.splice(0);
      invoke('fs.write_file', { data: '' });
      const room = max - bytes(window.__posted.pop());  // the data's bytes at the limit
      const pads = {
        'ASCII': '',
        'a two-byte character': '\u00e9',
        'a three-byte character': '\u20ac',
        'a surrogate pair': '\ud83d\ude00',
        'a lone surrogate, sent escaped': '\ud800',
      };
      const out = [];
      for (const [what, pad] of Object.entries(pads)) {
        const padBytes = bytes(pad) - 2;  // without its quotes
        for (const extra of [0, 1]) {
          const data = 'a'.repeat(room - padBytes + extra) + pad;
          let state = 'pending';
          invoke('fs.write_file', { data }).then(() => { state = 'resolved'; }, (error) => { state = error; });
          await new Promise((r) => setTimeout(r, 0));
          const sent = window.__posted.splice(0);
          out.push([what, extra, state, sent.length, sent.length ? bytes(sent[0]) : 0]);
        }
      }
      return out;
    }, 8 * 1024 * 1024);
    const refusal = 'Command fs.write_file not sent: the call is larger than 8388608 bytes (8 MiB), ' +
      'the most a message to the shell may carry';
    for (const [what, extra, state, sent, size] of result) {
      if (extra === 0) {
        assert.deepEqual([state, sent, size], ['pending', 1, 8 * 1024 * 1024], what + ' at the limit is sent');
      } else {
        assert.deepEqual([state, sent], [refusal, 0], what + ' one byte over is refused unsent');
      }
    }
  } finally { await close(); }
});

test('the plug-in scripts add nothing without the core script', async () => {
  const { page, close } = await openPage([fs, opener]);
  try {
    assert.equal(await page.evaluate(() => typeof window.webshell), 'undefined');
    await page.click('#blank');  // the web view's own handling: no message
    assert.deepEqual(await posted(page), []);
  } finally { await close(); }
});

test('link clicks: only the listed cases go to the system', async () => {
  // [selector, click options, handed to opener.open_url]
  const cases = [
    ['#blank', {}, 'https://example.com/'],
    ['#same', {}, null],
    ['#same', { modifiers: ['Control'] }, 'https://example.com/same'],
    ['#same', { modifiers: ['Shift'] }, 'https://example.com/same'],
    ['#blank', { modifiers: ['Alt'] }, null],
    ['#blank', { modifiers: ['Meta'] }, null],
    ['#blank', { button: 'middle' }, null],
    ['#file', {}, null],
    ['#js', {}, null],
    ['#mail', {}, 'mailto:team@example.com'],
    ['#tel', {}, 'tel:+351210000000'],
    ['#cancelled', {}, null],
    ['#inner', {}, 'https://example.com/outer'],
    ['#host >> #shadow', {}, 'https://example.com/shadow'],
  ];
  for (const [selector, options, expected] of cases) {
    const { page, recorded, close } = await openPage();
    try {
      const popups = [];
      page.context().on('page', (p) => popups.push(p));
      const prevented = page.evaluate(() => new Promise((resolve) => {
        window.addEventListener('click', (e) => setTimeout(() => resolve(e.defaultPrevented)), { once: true });
      })).catch(() => 'navigated');
      await page.click(selector, { ...options, noWaitAfter: true });
      const wasPrevented = await Promise.race([prevented, new Promise((r) => setTimeout(() => r('navigated'), 1000))]);
      await new Promise((r) => setTimeout(r, 100));
      const calls = recorded.filter((m) => m.cmd === 'opener.open_url').map((m) => m.args.url);
      const label = `${selector} ${JSON.stringify(options)}`;
      assert.deepEqual(calls, expected === null ? [] : [expected], label);
      if (expected !== null) {
        assert.equal(wasPrevented, true, label);
        assert.equal(popups.length, 0, label + ': opened inside the web view as well');
        assert.equal(page.url(), ORIGIN + '/index.html', label + ': the page moved');
      }
    } finally { await close(); }
  }
});

test('links with an empty or no address are left alone', async () => {
  const { page, close } = await openPage();
  try {
    await page.evaluate(() => {
      document.getElementById('empty').addEventListener('click', (e) => e.preventDefault());
      document.getElementById('nohref').click();
    });
    await page.click('#empty');
    assert.deepEqual((await posted(page)).filter((m) => m.cmd === 'opener.open_url'), []);
  } finally { await close(); }
});

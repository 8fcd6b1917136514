// Which documents the core script hands the invoke key to, in headless
// Chromium: only those the shell serves (http, host corvindle.localhost, the
// default port, no user name or password). Every other document and frame,
// about:blank and blob: ones made by the local page included, gets no
// window.webshell. The scripts are injected into every document and frame,
// as the web view injects them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import vm from 'node:vm';
import { launchBrowser, ROOT } from '../page/harness.mjs';

const KEY = 'k3y-for-the-shell-only';
const [core, ...pluginScripts] = await Promise.all(['core', 'fs', 'opener'].map((name) =>
  readFile(path.join(ROOT, 'webshell', 'scripts', name + '.js'), 'utf8')));
const keyed = core.replaceAll('__WEBSHELL_INVOKE_KEY__', JSON.stringify(KEY));

// Marks every document the scripts reach, so a missing window.webshell
// means the core script declined, not that it never ran.
function standIn() {
  window.__scriptsRan = true;
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage() {}, addEventListener() {} };
}

// What a document can see of the shell: its global object and the plug-in modules.
function shellSeen() {
  if (!window.__scriptsRan) return 'scripts did not run';
  if (typeof window.webshell === 'undefined') return 'none';
  return [typeof window.webshell.core, typeof window.webshell.fs, typeof window.webshell.opener].join(',');
}

const FULL = 'object,object,object';
const PAGE = '<!doctype html><html><body><p>page</p></body></html>';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Every http(s) address answers with the plain page; nothing leaves the machine.
async function newPage() {
  const context = await browser.browser.newContext({ ignoreHTTPSErrors: true });
  const page = await context.newPage();
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (/^https?:/.test(url)) return route.fulfill({ status: 200, contentType: 'text/html', body: PAGE });
    return route.abort();
  });
  await page.addInitScript(standIn);
  for (const script of [keyed, ...pluginScripts]) await page.addInitScript(script);
  return { page, close: () => context.close() };
}

test('a top-level document gets window.webshell only where the shell serves it', async () => {
  const { page, close } = await newPage();
  try {
    const cases = [
      ['http://corvindle.localhost/index.html', FULL],
      ['http://CORVINDLE.localhost:80/index.html?x#y', FULL],
      ['http://corvindle.localhost:8080/index.html', 'none'],
      ['https://corvindle.localhost/index.html', 'none'],
      ['http://corvindle.localhost.example/index.html', 'none'],
      ['http://corvindle.localhost./index.html', 'none'],
      ['http://other.localhost/index.html', 'none'],
      ['data:text/html,<p>data</p>', 'none'],
    ];
    for (const [url, seen] of cases) {
      await page.goto(url);
      assert.equal(await page.evaluate(shellSeen), seen, url);
    }
  } finally { await close(); }
});

test('a frame of the local page gets window.webshell only where the shell serves it', async () => {
  const { page, close } = await newPage();
  try {
    await page.goto('http://corvindle.localhost/index.html');
    assert.equal(await page.evaluate(shellSeen), FULL);
    const frames = {
      local: 'http://corvindle.localhost/frame.html',
      port: 'http://corvindle.localhost:8080/frame.html',
      lookalike: 'http://corvindle.localhost.example/frame.html',
      https: 'https://corvindle.localhost/frame.html',
      data: 'data:text/html,<p>data</p>',
    };
    await page.evaluate(async (frames) => {
      const load = (frame) => new Promise((resolve) => {
        frame.addEventListener('load', resolve, { once: true });
        document.body.append(frame);
      });
      for (const [name, src] of Object.entries(frames)) {
        const frame = document.createElement('iframe');
        frame.name = name;
        frame.src = src;
        await load(frame);
      }
      const srcdoc = document.createElement('iframe');
      srcdoc.name = 'srcdoc';
      srcdoc.srcdoc = '<p>srcdoc</p>';
      await load(srcdoc);
      const blank = document.createElement('iframe');
      blank.name = 'blank';
      blank.src = 'about:blank';
      await load(blank);
      const blob = document.createElement('iframe');
      blob.name = 'blob';
      blob.src = URL.createObjectURL(new Blob(['<p>blob</p>'], { type: 'text/html' }));
      await load(blob);
    }, frames);
    const expected = { local: FULL, port: 'none', lookalike: 'none', https: 'none', data: 'none', srcdoc: 'none', blank: 'none', blob: 'none' };
    const seen = {};
    for (const name of Object.keys(expected)) {
      const frame = page.frame({ name });
      assert.ok(frame, name);
      seen[name] = await frame.evaluate(shellSeen);
    }
    assert.deepEqual(seen, expected);
  } finally { await close(); }
});

// Chromium takes credentials out of a top-level address and loads no frame
// whose address has them, so the rule meets such an address here: the script
// itself, run in node against a document location of each kind.
test('the script applies the rule to the document address as written', () => {
  const cases = [
    ['http://corvindle.localhost/index.html', true],
    ['http://corvindle.localhost:80/', true],
    ['http://user:pw@corvindle.localhost/index.html', false],
    ['http://user@corvindle.localhost/', false],
    ['http://:pw@corvindle.localhost/', false],
    ['http://corvindle.localhost./', false],
    ['http://corvindle.localhost.example/', false],
    ['http://corvindle.localhost:8080/', false],
    ['https://corvindle.localhost/', false],
    ['blob:http://corvindle.localhost/4a1b', false],
    ['file:///C:/index.html', false],
    ['about:blank', false],
    ['not a url', false],
  ];
  for (const [href, served] of cases) {
    const document = { addEventListener() {} };
    const sandbox = { location: { href }, document, URL, crypto };
    sandbox.window = sandbox;
    vm.runInNewContext(keyed, sandbox);
    assert.equal(typeof sandbox.webshell === 'object', served, href);
  }
});

// Shared fixture for the page tests: one headless Chromium per test file, a
// fresh context per case, the page's files served from web/ under the
// program's own origin, a stand-in for the shell's global object, and the
// version manifest answered by each case.
import { chromium } from 'playwright-core';
import { readFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
export const WEB_DIR = path.join(ROOT, 'web');
export const ARTIFACTS = path.join(ROOT, 'test-artifacts', 'page');

export const ORIGIN = 'http://corvindle.localhost';
export const PAGE_URL = ORIGIN + '/index.html';
export const MANIFEST_URL = 'https://updates.corvindle.com/installer/version.json';
const FONT_HOSTS = ['fonts.googleapis.com', 'fonts.gstatic.com'];

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

// A 1 × 1 coloured PNG, used only where a screenshot wants something in the
// logo's place; web/ itself is never written to.
const PLACEHOLDER_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkaPhfDwAEhgH+kSNr1wAAAABJRU5ErkJggg==',
  'base64',
);

// Playwright starts Chromium with a fresh temporary --user-data-dir of its own
// and removes it on close.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  return { browser, session: null, close: () => browser.close() };
}

// The stand-in for window.webshell. `table` maps a command to its answer:
//   { value }          resolves with value
//   { error }          rejects with error
//   { ..., delay: ms } settles after ms (page time)
//   { ..., hold: true} settles when the case calls release(cmd)
//   [a, b, ...]        successive calls take successive entries, the last repeats
// Unknown commands reject, as the shell does.
function installShellStub(given) {
  const table = given ?? JSON.parse(decodeURIComponent(location.hash.slice(1)) || '{}');
  const calls = [];
  const windowCalls = [];
  const held = [];
  const seen = {};
  let currentCount = 0;
  const pick = (cmd) => {
    const entry = table[cmd];
    if (!Array.isArray(entry)) return entry;
    const i = (seen[cmd] = (seen[cmd] ?? -1) + 1);
    return entry[Math.min(i, entry.length - 1)];
  };
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const windowObject = {};
  for (const op of ['minimize', 'close', 'startDragging', 'toggleMaximize']) {
    windowObject[op] = () => { windowCalls.push(op); return Promise.resolve(); };
  }
  window.webshell = {
    core: {
      invoke(cmd, args) {
        calls.push({ cmd, args: copy(args) });
        const entry = pick(cmd) ?? { error: `unknown command ${cmd}` };
        return new Promise((resolve, reject) => {
          const settle = () => ('error' in entry ? reject(entry.error) : resolve(copy(entry.value)));
          if (entry.hold) held.push({ cmd, settle });
          else if (entry.delay) setTimeout(settle, entry.delay);
          else settle();
        });
      },
    },
    window: {
      current() { currentCount += 1; return windowObject; },
    },
  };
  // Records how the page asks for the manifest (its cache mode is not visible
  // in the request that reaches the route).
  const fetches = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    fetches.push({ url: String(input), method: init?.method ?? 'GET', cache: init?.cache ?? 'default' });
    return realFetch(input, init);
  };
  window.__stub = {
    calls,
    fetches,
    windowCalls,
    currentCount: () => currentCount,
    release(cmd) {
      const i = held.findIndex((h) => h.cmd === cmd);
      if (i < 0) return false;
      held.splice(i, 1)[0].settle();
      return true;
    },
  };
}

// manifest: { json } | { body, contentType } | { status } | { abort: true },
// each optionally with gate: a promise that holds the answer back.
function manifestResponse(manifest) {
  const headers = { 'access-control-allow-origin': '*', 'cache-control': 'no-store' };
  if ('json' in manifest) {
    return { status: manifest.status ?? 200, headers, contentType: 'application/json', body: JSON.stringify(manifest.json) };
  }
  return {
    status: manifest.status ?? 200,
    headers,
    contentType: manifest.contentType ?? 'application/json',
    body: manifest.body ?? '',
  };
}

// fonts: 'refused' (no network) | 'silent' (never answered, as behind a
// firewall that drops packets) | { css, files, gate }: the style sheet, held
// back until gate settles, and font files by path.
async function fontResponse(route, url, fonts) {
  if (fonts === 'refused') return route.abort('internetdisconnected');
  if (fonts === 'silent') return new Promise(() => {});
  const headers = { 'access-control-allow-origin': '*' };
  if (url.hostname === 'fonts.googleapis.com') {
    await fonts.gate;
    return route.fulfill({ status: 200, headers, contentType: 'text/css', body: fonts.css });
  }
  const file = fonts.files?.[url.pathname];
  if (!file) return route.fulfill({ status: 404, headers, body: '' });
  return route.fulfill({ status: 200, headers, contentType: 'font/ttf', body: await readFile(file) });
}

export const UP_TO_DATE = { json: { version: '1.0.9', download_url: 'https://updates.corvindle.com/installer/Corvindle_Setup_1.0.9.exe' } };

function routeHandler(state) {
  return async (route) => {
    const c = state.current;
    const url = new URL(route.request().url());
    if (url.origin === ORIGIN) {
      const rel = decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html';
      if (c.logo && rel === 'assets/logo.png') {
        return route.fulfill({ status: 200, contentType: 'image/png', body: PLACEHOLDER_PNG });
      }
      const file = path.join(WEB_DIR, rel);
      if (!file.startsWith(WEB_DIR + path.sep)) return route.fulfill({ status: 404, body: '' });
      try {
        const body = await readFile(file);
        return route.fulfill({ status: 200, contentType: MIME[path.extname(file)] ?? 'application/octet-stream', body });
      } catch {
        return route.fulfill({ status: 404, body: '' });
      }
    }
    if (url.href.split('?')[0] === MANIFEST_URL) {
      c.requests.manifest += 1;
      const answer = c.manifest;
      if (answer.gate) await answer.gate;
      if (answer.abort) return route.abort('internetdisconnected');
      return route.fulfill(manifestResponse(answer));
    }
    if (FONT_HOSTS.includes(url.hostname)) {
      c.requests.fonts += 1;
      return fontResponse(route, url, c.fonts);
    }
    c.requests.other.push(url.href);
    return route.abort('blockedbyclient');
  };
}

// A context with one page whose clock is paused before any document exists,
// so page timers move only when a case moves the clock (the pause lies ahead
// of the start time because pausing may only move forward). The clock stays
// paused across navigations.
async function newSession(browser, { clock }) {
  const context = await browser.newContext({ viewport: { width: 820, height: 560 }, deviceScaleFactor: 1 });
  const state = { current: null };
  await context.route('**/*', routeHandler(state));
  const page = await context.newPage();
  page.on('console', (msg) => state.current?.consoleMessages.push({ type: msg.type(), text: msg.text() }));
  page.on('pageerror', (err) => state.current?.pageErrors.push(String(err)));
  page.on('dialog', (d) => { state.current?.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  if (clock) {
    await page.clock.install({ time: new Date('2025-01-01T12:00:00Z') });
    await page.clock.pauseAt(new Date('2025-01-01T13:00:00Z'));
  }
  await page.addInitScript(installShellStub);
  return { context, page, state, loads: 0 };
}

// Loads the page for one case. Cases on the paused clock share one page per
// browser (a fresh document each time: the stand-in reads the case's command
// table from the address's fragment); a case on the real clock gets its own
// context. Returns the page and a few helpers.
export async function openPage(shared, options = {}) {
  const {
    commands = {},
    manifest = UP_TO_DATE,
    clock = true,
    logo = false,
    fonts = 'refused',
    waitStatus = true,
    waitUntil = 'load',
  } = options;
  let session;
  if (clock) {
    shared.session ??= await newSession(shared.browser, { clock: true });
    session = shared.session;
  } else {
    session = await newSession(shared.browser, { clock: false });
  }
  const c = {
    manifest, logo, fonts,
    requests: { manifest: 0, fonts: 0, other: [] },
    consoleMessages: [], pageErrors: [], dialogs: [],
  };
  session.state.current = c;
  const { page } = session;
  session.loads += 1;
  // Leave the previous document first, so nothing of it runs into this case.
  if (session.loads > 1) await page.goto('about:blank');
  await page.goto(`${PAGE_URL}?case=${session.loads}#${encodeURIComponent(JSON.stringify(commands))}`, { waitUntil });

  const h = {
    page,
    requests: c.requests,
    consoleMessages: c.consoleMessages,
    pageErrors: c.pageErrors,
    dialogs: c.dialogs,
    setManifest(m) { c.manifest = m; },
    calls: () => page.evaluate(() => window.__stub.calls),
    windowCalls: () => page.evaluate(() => window.__stub.windowCalls),
    fetches: () => page.evaluate(() => window.__stub.fetches),
    textContent: (sel) => page.evaluate((s) => document.querySelector(s).textContent, sel),
    style: (sel, prop, pseudo = null) => page.evaluate(
      ([s, p, ps]) => getComputedStyle(document.querySelector(s), ps).getPropertyValue(p), [sel, prop, pseudo]),
    release: (cmd) => page.evaluate((name) => window.__stub.release(name), cmd),
    until: (fn, arg, what) => until(page, fn, arg, what),
    async waitConsole(type, part) {
      const end = Date.now() + 5000;
      while (!c.consoleMessages.some((m) => m.type === type && m.text.includes(part))) {
        if (Date.now() > end) throw new Error(`no console ${type} with ${part}: ${JSON.stringify(c.consoleMessages)}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    async close() {
      await page.mouse.move(0, 0);
      if (!clock) await session.context.close();
    },
  };
  const first = commands.check_status;
  const firstAnswers = first && !Array.isArray(first) ? first : first?.[0];
  if (waitStatus && firstAnswers && !firstAnswers.hold && !firstAnswers.delay && !('error' in firstAnswers)) {
    await h.until(() => document.querySelector('#check-plugin .check-icon:not(.pending)') !== null, undefined, 'first status drawn');
  }
  return h;
}

// Polls from the test side, so it works while the page's clock is paused.
export async function until(page, fn, arg, what = 'condition', timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export async function saveScreenshot(page, name) {
  await mkdir(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name + '.png');
  await page.screenshot({ path: file, omitBackground: true });
  return file;
}

// Status records used by several files.
export function aeVersion(version, installed) {
  const name = 'Adobe After Effects ' + version;
  return {
    name,
    version,
    plugins_path: `C:\\Program Files\\Adobe\\${name}\\Support Files\\Plug-ins`,
    plugin_installed: installed,
  };
}

export function status(fields = {}) {
  return {
    aegp_folder: true,
    templates_installed: true,
    extension_installed: true,
    ae_versions: [],
    is_admin: false,
    ...fields,
  };
}

// The real page against the real program: the command host runs under Wine in
// the test run's prefix, and headless Chromium shows the page with the
// shell's own scripts. The host answers the page-file requests and the calls,
// as the web view's host does in the product.
import { mkdir, rm, cp, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../page/harness.mjs';
import { CommandHost } from './host.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
export const BUILD = process.env.CORVINDLE_BUILD_DIR ?? path.join(ROOT, 'build', 'windows-release');
export const ARTIFACTS = path.join(ROOT, 'test-artifacts', 'e2e');
export const ORIGIN = 'http://corvindle.localhost';
const FONT_HOSTS = ['fonts.googleapis.com', 'fonts.gstatic.com'];

export function driveC() {
  const prefix = process.env.WINEPREFIX ?? path.join(BUILD, 'wine', 'prefix');
  return path.join(prefix, 'drive_c');
}

const PAYLOAD = ['Kelvarion.aex', 'dreb_batch_template.aepx', 'dreb_batch_template_1000.aepx',
  'nested_group_template.aepx', 'nested_group_template_1000.aepx'];

// A copy of the command host with a small payload beside it, an After Effects
// 2024 installation, and nothing installed yet.
export async function prepareMachine({ versions = ['2024'] } = {}) {
  const c = driveC();
  const hostDir = path.join(c, 'corvindle-e2e');
  await rm(hostDir, { recursive: true, force: true });
  await rm(path.join(c, 'AEGP'), { recursive: true, force: true });
  await rm(path.join(c, 'Program Files', 'Adobe'), { recursive: true, force: true });
  await mkdir(path.join(hostDir, 'resources', 'AEGP'), { recursive: true });
  await mkdir(path.join(hostDir, 'resources', 'Mirovalde', 'CSXS'), { recursive: true });
  await cp(path.join(BUILD, 'host', 'command-host.exe'), path.join(hostDir, 'command-host.exe'));
  for (const name of PAYLOAD) await writeFile(path.join(hostDir, 'resources', 'AEGP', name), `fixture ${name}\n`);
  await writeFile(path.join(hostDir, 'resources', 'Mirovalde', 'CSXS', 'manifest.xml'), '<ExtensionManifest/>\n');
  for (const v of versions) {
    await mkdir(path.join(c, 'Program Files', 'Adobe', `Adobe After Effects ${v}`, 'Support Files', 'Plug-ins'),
      { recursive: true });
  }
  return { hostExe: path.join(hostDir, 'command-host.exe'), driveC: c };
}

// Opens `url` in a page wired to `host`: chrome.webview stands in for the web
// view's message channel and forwards each message, with the sending
// frame's URL as the web view reports it, to the host; the host's answers
// and event posts come back as 'message' events. Each new document of the
// main frame is reported to the host before its scripts run, as the web
// view's content-loading event is.
let pageCount = 0;

export async function openPage(browser, host, url = ORIGIN + '/index.html') {
  // Ids are the page's own; tagged on the way to the host, so that answers
  // reach the page that asked when several share one host.
  const tag = ++pageCount;
  const context = await browser.newContext({ viewport: { width: 820, height: 560 } });
  await context.route('**/*', async (route) => {
    const u = new URL(route.request().url());
    if (FONT_HOSTS.includes(u.hostname)) return route.abort();
    if (u.origin === ORIGIN) {
      const answer = await host.asset(u.pathname + u.search);
      return route.fulfill({ status: answer.status, contentType: answer.type, body: Buffer.from(answer.base64, 'base64') });
    }
    if (u.hostname.endsWith('.localhost')) {
      return route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>other</title>' });
    }
    return route.abort();
  });
  const page = await context.newPage();
  await page.exposeBinding('__e2eToHost', ({ frame }, text) => {
    const message = JSON.parse(text);
    if ('document' in message) {
      if (!frame.parentFrame()) host.send({ document: message.document });
      return;
    }
    host.send({ ...message, id: [tag, message.id], source: frame.url() });
  });
  await page.addInitScript(() => {
    const listeners = [];
    window.chrome = window.chrome ?? {};
    window.chrome.webview = {
      postMessage: (message) => window.__e2eToHost(JSON.stringify(message)),
      addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
      removeEventListener: (type, listener) => {
        const i = listeners.indexOf(listener);
        if (i >= 0) listeners.splice(i, 1);
      },
    };
    window.__e2eFromHost = (data) => { for (const listener of [...listeners]) listener({ data }); };
    if (window.top === window) window.__e2eToHost(JSON.stringify({ document: location.href }));
  });
  for (const script of await host.scripts()) await page.addInitScript({ content: script });
  host.onMessage((message) => {
    if (page.isClosed()) return;
    // The host's one window is every page's: an event post goes to each.
    if ('event' in message && !('ok' in message)) {
      page.evaluate((m) => window.__e2eFromHost(m), message).catch(() => {});
      return;
    }
    if (!Array.isArray(message.id) || message.id[0] !== tag) return;
    page.evaluate((m) => window.__e2eFromHost(m), { ...message, id: message.id[1] }).catch(() => {});
  });
  await page.goto(url);
  return { page, context };
}

export async function startAll(options) {
  const machine = await prepareMachine(options);
  const started = Date.now();
  const host = await CommandHost.start(machine.hostExe);
  const readyMs = Date.now() - started;
  const browser = await launchBrowser();
  return { machine, host, browser, readyMs, started };
}

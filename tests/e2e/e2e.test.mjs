// End to end: the real page, the real bridge, dispatcher and engine under
// Wine, and the run's own prefix as the machine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, writeFile, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { startAll, openPage, ARTIFACTS, ORIGIN } from './harness.mjs';

let env;
let page;
let firstStatusMs;

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  env = await startAll();
  ({ page } = await openPage(env.browser.browser, env.host));
  const status = await env.host.next((m) => Array.isArray(m.id) && m.value && 'ae_versions' in m.value, 60_000);
  firstStatusMs = Date.now() - env.started;
  assert.ok(status.ok);
});

// The command host's peak resident memory, from the Wine process that runs it.
async function hostPeakKb() {
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    const cmdline = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
    if (!cmdline.includes('corvindle-e2e') || !cmdline.includes('command-host.exe')) continue;
    const status = await readFile(`/proc/${pid}/status`, 'utf8').catch(() => '');
    const peak = /VmHWM:\s+(\d+) kB/.exec(status);
    if (peak) return Number(peak[1]);
  }
  return null;
}

after(async () => {
  await env?.browser.close();
  if (env?.host) {
    const peakKb = await hostPeakKb();
    await env.host.stop();
    const timings = { hostReadyMs: env.readyMs, firstCheckStatusMs: firstStatusMs, hostPeakKb: peakKb };
    console.log('# e2e timings ' + JSON.stringify(timings));
    await writeFile(path.join(ARTIFACTS, 'timings.json'), JSON.stringify(timings, null, 2));
  }
});

test('the setup screen shows the machine as it is', async () => {
  const row = page.locator('text=After Effects 2024').first();
  await row.waitFor();
  await page.screenshot({ path: path.join(ARTIFACTS, 'setup-before.png'), omitBackground: true });
  assert.equal(existsSync(path.join(env.machine.driveC, 'AEGP')), false);
});

test('Instalar Tudo installs the payload for real and logs the real lines', async () => {
  await page.click('#btn-install-all');
  const done = env.host.next((m) => Array.isArray(m.value) && m.value.length === 3, 120_000);
  const { value: lines } = await done;
  assert.deepEqual(lines, [
    '✓ Templates instalados com sucesso em C:\\AEGP!',
    '✓ Extensão Corvindle instalada com sucesso!',
    '✓ Plugin instalado em After Effects 2024!',
  ]);
  const c = env.machine.driveC;
  assert.ok(existsSync(path.join(c, 'AEGP', 'nested_group_template_1000.aepx')));
  assert.ok(existsSync(path.join(c, 'Program Files', 'Adobe', 'Adobe After Effects 2024', 'Support Files',
    'Plug-ins', 'Kelvarion.aex')));
  const log = page.locator('#install-log');
  for (const line of lines) await log.getByText(line, { exact: false }).first().waitFor({ timeout: 20_000 });
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(ARTIFACTS, 'setup-after-install.png'), omitBackground: true });
});

test('the status report lists what is installed now', async () => {
  await page.click('.nav-btn[data-page="status"]');
  await page.click('#btn-refresh');
  const report = page.locator('#status-log');
  await report.getByText('Adobe After Effects 2024: Plugin', { exact: false }).waitFor({ timeout: 20_000 });
  const lines = (await report.innerText()).split('\n').map((l) => l.trim()).filter(Boolean);
  assert.deepEqual(lines, [
    'Admin: Sim', 'Core: OK', 'Templates: Instalado(a)', 'Ext: Instalado(a)',
    lines[4], '→ Adobe After Effects 2024: Plugin Instalado(a)',
  ]);
  assert.match(lines[4], /1$/);
  await page.screenshot({ path: path.join(ARTIFACTS, 'status.png'), omitBackground: true });
  await page.click('.nav-btn[data-page="setup"]');
});

test('the window calls the page makes pass the permission check', async () => {
  const results = await page.evaluate(async () => {
    const w = window.webshell.window.current();
    const settle = (p) => p.then(() => 'ok', (e) => `rejected: ${e}`);
    return { minimize: await settle(w.minimize()), close: await settle(w.close()) };
  });
  assert.deepEqual(results, { minimize: 'ok', close: 'ok' });
});

test('a message with a wrong key is never answered', async () => {
  await page.evaluate(() => window.chrome.webview.postMessage({ key: 'not-the-key', id: 4242, cmd: 'check_status', args: {} }));
  await assert.rejects(env.host.next((m) => Array.isArray(m.id) && m.id[1] === 4242, 3_000));
  assert.match(env.host.stderr, /wrong invoke key/);
});

test('a page of another origin gets no shell, and a call with the key from it is refused', async () => {
  const other = await openPage(env.browser.browser, env.host, 'http://elsewhere.localhost/');
  assert.equal(await other.page.evaluate(() => typeof window.webshell), 'undefined');
  await other.page.evaluate((key) =>
    window.chrome.webview.postMessage({ key, id: 4343, cmd: 'check_status', args: {} }), env.host.key);
  const answer = await env.host.next((m) => Array.isArray(m.id) && m.id[1] === 4343, 10_000);
  assert.equal(answer.error, 'Command check_status not allowed by ACL');
  await other.context.close();
});

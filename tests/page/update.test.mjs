// The update check: the automatic check after load, the manual check on the
// about screen, the dialog and the download.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, status, MANIFEST_URL } from './harness.mjs';

let shared;
before(async () => { shared = await launchBrowser(); });
after(async () => { await shared?.close(); });

const YELLOW = 'rgb(234, 179, 8)';
const RED = 'rgb(239, 68, 68)';
const GREEN_MSG = 'rgb(34, 197, 94)';
const GREY = 'rgb(148, 163, 184)';
const GREEN_BTN = 'rgb(16, 185, 129)';

const URL_A = 'https://updates.corvindle.com/installer/Corvindle_Setup_1.0.8.exe';
const URL_B = 'https://updates.corvindle.com/installer/Corvindle_Setup_1.0.10.exe';

const baseCommands = (extra = {}) => ({ check_status: { value: status() }, ...extra });

const dialog = (page) => page.evaluate(() => ({
  shown: getComputedStyle(document.getElementById('update-modal')).display,
  title: document.getElementById('update-modal-title').textContent,
  desc: document.getElementById('update-modal-desc').textContent,
  descElements: document.getElementById('update-modal-desc').children.length,
  now: document.getElementById('btn-update-now-text').textContent,
  later: document.getElementById('btn-update-later').textContent,
  nowBg: getComputedStyle(document.getElementById('btn-update-now')).backgroundColor,
  nowDisabled: document.getElementById('btn-update-now').disabled,
  laterDisabled: document.getElementById('btn-update-later').disabled,
  laterOpacity: getComputedStyle(document.getElementById('btn-update-later')).opacity,
}));

const message = (page) => page.evaluate(() => {
  const m = document.getElementById('update-status-msg');
  return { text: m.textContent, colour: getComputedStyle(m).color };
});

// The update button's background changes over a 0.2 s transition.
const nowBackground = (h, colour) => h.until(
  (c) => getComputedStyle(document.getElementById('btn-update-now')).backgroundColor === c, colour, `update button ${colour}`);

// Runs the check of the case by the given way and waits for the page to say
// it has ended (the dialog, the message or nothing has followed by then).
async function runCheck(h, manual) {
  // The page's own record of its fetches: it grows in the same task as the
  // fetch call, where the route's counter here grows only once the request
  // has travelled out of the page.
  const before = (await h.fetches()).length;
  await h.page.evaluate(() => {
    window.__updateCheckFinished = new Promise((resolve) =>
      document.addEventListener('update-check-finished', () => resolve(true), { once: true }));
  });
  if (manual) {
    await h.page.click('.nav-btn[data-page="about"]');
    await h.page.click('#btn-check-updates');
  } else {
    await h.page.clock.runFor(1499);
    assert.equal((await h.fetches()).length, before, 'no request before 1,500 ms');
    await h.page.clock.runFor(1);
  }
  const finished = await Promise.race([
    h.page.evaluate(() => window.__updateCheckFinished),
    new Promise((resolve) => setTimeout(() => resolve(false), 10_000)),
  ]);
  assert.equal(finished, true, 'the update check did not finish');
  await h.until(() => true);
}

// With HTML insertion this would draw an image and run its handler.
const MARKUP_VERSION = '<img src=x onerror="alert(1)"><b>2.0</b>';

const MANIFESTS = [
  { name: 'same version', manifest: { json: { version: '1.0.9', download_url: URL_A } }, offer: null, manualMsg: ['Você já possui a versão mais recente.', YELLOW] },
  { name: 'older version', manifest: { json: { version: '1.0.8', download_url: URL_A } }, offer: '1.0.8', manualMsg: ['Atualização encontrada!', GREEN_MSG] },
  { name: 'newer version', manifest: { json: { version: '1.0.10', download_url: URL_B, notes: 'ignored' } }, offer: '1.0.10', manualMsg: ['Atualização encontrada!', GREEN_MSG] },
  { name: 'same version written differently', manifest: { json: { version: 'v1.0.9' } }, offer: 'v1.0.9', manualMsg: ['Atualização encontrada!', GREEN_MSG] },
  { name: 'markup in the version', manifest: { json: { version: MARKUP_VERSION, download_url: URL_B } }, offer: MARKUP_VERSION, manualMsg: ['Atualização encontrada!', GREEN_MSG] },
  { name: 'version as a number', manifest: { json: { version: 109 } }, offer: '109', manualMsg: ['Atualização encontrada!', GREEN_MSG] },
  { name: 'empty object', manifest: { json: {} }, offer: null, manualMsg: ['Você já possui a versão mais recente.', YELLOW] },
  { name: 'empty version', manifest: { json: { version: '' } }, offer: null, manualMsg: ['Você já possui a versão mais recente.', YELLOW] },
  { name: 'null version', manifest: { json: { version: null } }, offer: null, manualMsg: ['Você já possui a versão mais recente.', YELLOW] },
  { name: 'status 404', manifest: { status: 404, json: { version: '2.0.0' } }, offer: null, manualMsg: ['Erro ao verificar atualizações.', RED], warn: true },
  { name: 'body not JSON', manifest: { body: '<html>oops</html>', contentType: 'text/html' }, offer: null, manualMsg: ['Erro ao verificar atualizações.', RED], warn: true },
  { name: 'JSON null', manifest: { body: 'null' }, offer: null, manualMsg: ['Erro ao verificar atualizações.', RED], warn: true },
  { name: 'no connection', manifest: { abort: true }, offer: null, manualMsg: ['Erro ao verificar atualizações.', RED], warn: true },
];

test('manifest cases, automatic and manual', async (t) => {
  for (const c of MANIFESTS) {
    for (const manual of [false, true]) {
      await t.test(`${c.name}, ${manual ? 'manual' : 'automatic'}`, async () => {
        const h = await openPage(shared, { commands: baseCommands(), manifest: c.manifest });
        await runCheck(h, manual);
        if (c.offer) await h.until(() => document.getElementById('update-modal').style.display === 'flex', undefined, 'dialog');
        const d = await dialog(h.page);
        if (c.offer) {
          assert.equal(d.shown, 'flex');
          assert.equal(d.title, 'Atualização Disponível!');
          assert.equal(d.desc, `A versão ${c.offer} do Corvindle está pronta para você.`);
          assert.equal(d.descElements, 0, 'the version is text, not markup');
          assert.equal(d.now, 'Atualizar Agora');
          assert.equal(d.later, 'Agora Não');
        } else {
          assert.equal(d.shown, 'none');
        }
        if (manual) {
          await h.until((text) => document.getElementById('update-status-msg').textContent === text, c.manualMsg[0], 'message');
          assert.deepEqual(Object.values(await message(h.page)), c.manualMsg);
        } else {
          assert.deepEqual(await message(h.page), { text: '', colour: GREY }, 'an automatic check writes no message');
        }
        if (c.warn) await h.waitConsole('warning', 'Update check failed:');
        assert.deepEqual(await h.fetches(), [{ url: MANIFEST_URL, method: 'GET', cache: 'no-store' }]);
        assert.deepEqual((await h.calls()).map((x) => x.cmd), ['check_status'], 'a check alone downloads nothing');
        assert.deepEqual(h.pageErrors, []);
        assert.deepEqual(h.dialogs, []);
        await h.close();
      });
    }
  }
});

test('manual check: message while waiting, button back 500 ms after the end', async () => {
  let answer;
  const gate = new Promise((r) => { answer = r; });
  const h = await openPage(shared, { commands: baseCommands(), manifest: { json: { version: '1.0.9' }, gate } });
  await h.page.click('.nav-btn[data-page="about"]');
  await h.page.click('#btn-check-updates');
  const disabled = () => h.page.evaluate(() => document.getElementById('btn-check-updates').disabled);
  assert.equal(await disabled(), true);
  assert.deepEqual(await message(h.page), { text: 'Verificando servidor...', colour: GREY });
  // Clicks on the disabled button start nothing.
  await h.page.click('#btn-check-updates', { force: true });

  answer();
  await h.until(() => document.getElementById('update-status-msg').textContent.startsWith('Você'));
  assert.equal(await disabled(), true);
  await h.page.clock.runFor(499);
  assert.equal(await disabled(), true);
  await h.page.clock.runFor(1);
  assert.equal(await disabled(), false);
  assert.equal(h.requests.manifest, 1);

  // In English the fixed texts and the table texts follow the language of the moment.
  await h.page.click('#lang-toggle');
  h.setManifest({ status: 500 });
  await h.page.click('#btn-check-updates');
  await h.until(() => document.getElementById('update-status-msg').textContent === 'Error checking for updates.');
  h.setManifest({ json: { version: '1.0.9' } });
  await h.page.clock.runFor(500);
  await h.page.click('#btn-check-updates');
  await h.until(() => document.getElementById('update-status-msg').textContent === 'You already have the latest version.');
  await h.close();
});

test('dialog in English; its texts stay when the language flips; later only hides it', async () => {
  const h = await openPage(shared, { commands: baseCommands(), manifest: { json: { version: '1.0.10', download_url: URL_B } } });
  await h.page.click('#lang-toggle');
  await runCheck(h, true);
  await h.until(() => document.getElementById('update-modal').style.display === 'flex');
  const expected = {
    title: 'Update Available!', desc: 'Corvindle version 1.0.10 is ready for you.', now: 'Update Now', later: 'Not Now',
  };
  const d = await dialog(h.page);
  for (const [k, v] of Object.entries(expected)) assert.equal(d[k], v, k);
  assert.equal((await message(h.page)).text, 'Update found!');

  // The dialog covers the whole window, title bar included.
  const top = await h.page.evaluate(() => {
    const at = (x, y) => document.elementFromPoint(x, y).closest('#update-modal') !== null;
    return [at(5, 5), at(800, 18), at(410, 280), at(10, 550)];
  });
  assert.deepEqual(top, [true, true, true, true]);

  await h.page.evaluate(() => document.getElementById('lang-toggle').click());
  const after = await dialog(h.page);
  for (const [k, v] of Object.entries(expected)) assert.equal(after[k], v, `${k} after the flip`);

  await h.page.click('#btn-update-later');
  assert.equal((await dialog(h.page)).shown, 'none');
  assert.deepEqual((await h.calls()).map((c) => c.cmd), ['check_status']);
  await h.close();
});

test('update now: downloads the offered address and waits with both buttons locked', async () => {
  const commands = baseCommands({ download_and_install_update: { value: null, hold: true } });
  const h = await openPage(shared, { commands, manifest: { json: { version: '1.0.10', download_url: URL_B } } });
  await runCheck(h, false);
  await h.page.click('#btn-update-now');
  await nowBackground(h, YELLOW);
  let d = await dialog(h.page);
  assert.equal(d.now, 'Baixando...');
  assert.equal(d.nowDisabled, true);
  assert.equal(d.laterDisabled, true);
  assert.equal(d.laterOpacity, '0.5');
  await h.page.click('#btn-update-now', { force: true });
  await h.page.click('#btn-update-later', { force: true });
  const downloads = (await h.calls()).filter((c) => c.cmd === 'download_and_install_update');
  assert.deepEqual(downloads, [{ cmd: 'download_and_install_update', args: { url: URL_B } }]);
  // Success: the program ends; the page changes nothing meanwhile.
  await h.release('download_and_install_update');
  await h.page.clock.runFor(5000);
  d = await dialog(h.page);
  assert.equal(d.shown, 'flex');
  assert.equal(d.now, 'Baixando...');
  await h.close();
});

test('a failed download: "Erro!" in red, hidden after 3 s, a later offer works again', async () => {
  const commands = baseCommands({
    download_and_install_update: [
      { error: 'Assinatura inválida: o instalador não é confiável' },
      { value: null, hold: true },
    ],
  });
  const h = await openPage(shared, { commands, manifest: { json: { version: '1.0.8', download_url: URL_A } } });
  await runCheck(h, false);
  await h.page.click('#btn-update-now');
  await h.until(() => document.getElementById('btn-update-now-text').textContent === 'Erro!');
  await nowBackground(h, RED);
  let d = await dialog(h.page);
  assert.equal(d.shown, 'flex');
  await h.waitConsole('error', 'Update failed:');
  assert.ok(h.consoleMessages.some((m) => m.text.includes('Assinatura inválida')));
  assert.ok(!(await h.page.evaluate(() => document.body.innerText)).includes('Assinatura'), 'the failure text stays in the console');

  await h.page.clock.runFor(2999);
  assert.equal((await dialog(h.page)).shown, 'flex');
  await h.page.clock.runFor(1);
  await nowBackground(h, GREEN_BTN);
  d = await dialog(h.page);
  assert.equal(d.shown, 'none');
  assert.equal(d.nowDisabled, false);
  assert.equal(d.laterDisabled, false);
  assert.equal(d.laterOpacity, '1');

  // A later manual check offers another version; the dialog works in full.
  h.setManifest({ json: { version: '1.0.10', download_url: URL_B } });
  await runCheck(h, true);
  await h.until(() => document.getElementById('update-modal').style.display === 'flex');
  d = await dialog(h.page);
  assert.equal(d.now, 'Atualizar Agora');
  assert.equal(d.desc, 'A versão 1.0.10 do Corvindle está pronta para você.');
  await h.page.click('#btn-update-now');
  assert.equal((await dialog(h.page)).now, 'Baixando...');
  const urls = (await h.calls()).filter((c) => c.cmd === 'download_and_install_update').map((c) => c.args);
  assert.deepEqual(urls, [{ url: URL_A }, { url: URL_B }], 'the second click uses only the second offer');
  await h.close();
});

test('the offer shown last decides the address; a missing address does nothing', async (t) => {
  await t.test('two offers, one download of the second', async () => {
    const commands = baseCommands({ download_and_install_update: { value: null, hold: true } });
    const h = await openPage(shared, { commands, manifest: { json: { version: '1.0.8', download_url: URL_A } } });
    await runCheck(h, false);
    await h.page.click('#btn-update-later');
    h.setManifest({ json: { version: '1.0.10', download_url: URL_B } });
    await runCheck(h, true);
    await h.until(() => document.getElementById('update-modal').style.display === 'flex');
    await h.page.click('#btn-update-now');
    const urls = (await h.calls()).filter((c) => c.cmd === 'download_and_install_update').map((c) => c.args.url);
    assert.deepEqual(urls, [URL_B]);
    await h.close();
  });

  for (const [name, json] of [['no download_url', { version: '2.0.0' }], ['empty download_url', { version: '2.0.0', download_url: '' }]]) {
    await t.test(name, async () => {
      const h = await openPage(shared, { commands: baseCommands(), manifest: { json } });
      await runCheck(h, false);
      await h.until(() => document.getElementById('update-modal').style.display === 'flex');
      const before = await dialog(h.page);
      await h.page.click('#btn-update-now');
      assert.deepEqual(await dialog(h.page), before);
      assert.deepEqual((await h.calls()).map((c) => c.cmd), ['check_status']);
      await h.page.click('#btn-update-later');
      assert.equal((await dialog(h.page)).shown, 'none');
      await h.close();
    });
  }
});

// What lies behind the dialog while it shows, seen from the keyboard.
const behind = (page) => page.evaluate(() => {
  const modal = document.getElementById('update-modal');
  const active = document.activeElement;
  return {
    active: active === document.body ? 'body' : active.id,
    activeBehind: active !== document.body && !modal.contains(active),
    inert: [...document.body.children].filter((e) => e.inert).map((e) => e.id || e.tagName.toLowerCase()),
    lang: document.querySelector('[data-i18n="nav_about"]').textContent,
    screen: document.querySelector('.page.active').id,
  };
});

const pressEach = async (page, keys) => {
  const seen = [];
  for (const key of keys) {
    await page.keyboard.press(key);
    seen.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName.toLowerCase()));
  }
  return seen;
};

test('the dialog keeps focus and keys to itself; closing gives them back', async () => {
  const commands = baseCommands({ install_all: { value: [] } });
  const h = await openPage(shared, { commands, manifest: { json: { version: '1.0.10', download_url: URL_B } } });
  await h.page.focus('#btn-install-all');
  await runCheck(h, false);
  await h.until(() => document.getElementById('update-modal').style.display === 'flex');

  let b = await behind(h.page);
  assert.equal(b.active, 'btn-update-later', 'focus moves into the dialog, onto the button that starts nothing');
  assert.deepEqual(b.inert, ['titlebar', 'app', 'script']);
  assert.equal(await h.style('#update-modal', '-webkit-app-region'), 'no-drag');
  const dragUnder = await h.page.evaluate(() => [[20, 18], [400, 18], [760, 18]]
    .map(([x, y]) => document.elementFromPoint(x, y).closest('[data-webshell-drag-region]') !== null));
  assert.deepEqual(dragUnder, [false, false, false], 'the title bar under the overlay does not drag');

  assert.deepEqual(await pressEach(h.page, ['Tab', 'Tab', 'Tab', 'Tab']),
    ['btn-update-now', 'btn-update-later', 'btn-update-now', 'btn-update-later']);
  assert.deepEqual(await pressEach(h.page, ['Shift+Tab', 'Shift+Tab', 'Shift+Tab']),
    ['btn-update-now', 'btn-update-later', 'btn-update-now']);
  // Neither a script nor the mouse reaches what lies behind.
  const focused = await h.page.evaluate(() => ['lang-toggle', 'btn-close', 'btn-install-all'].map((id) => {
    document.getElementById(id).focus();
    return document.activeElement.id;
  }));
  assert.deepEqual(focused, ['btn-update-now', 'btn-update-now', 'btn-update-now']);
  await h.page.mouse.click(780, 18);
  await h.page.mouse.click(30, 100);
  assert.equal((await behind(h.page)).active, 'btn-update-now', 'a click on the overlay leaves the focus in the dialog');
  assert.deepEqual(await h.windowCalls(), []);
  assert.deepEqual((await h.calls()).map((c) => c.cmd), ['check_status']);

  // Enter on the later button closes the dialog: focus returns where it was.
  await h.page.keyboard.press('Shift+Tab');
  await h.page.keyboard.press('Enter');
  b = await behind(h.page);
  assert.equal((await dialog(h.page)).shown, 'none');
  assert.deepEqual(b.inert, []);
  assert.equal(b.active, 'btn-install-all');
  await h.page.keyboard.press('Enter');
  await h.until(() => document.getElementById('install-log').children.length > 0, undefined, 'install started');
  assert.deepEqual((await h.calls()).map((c) => c.cmd), ['check_status', 'install_all', 'check_status']);
  await h.close();
});

test('during and after a failed download keys start nothing behind the dialog; then focus returns', async () => {
  const commands = baseCommands({ download_and_install_update: { error: 'Falha no download', hold: true } });
  const h = await openPage(shared, { commands, manifest: { json: { version: '1.0.10', download_url: URL_B } } });
  // The automatic check first, out of the way.
  await runCheck(h, false);
  await h.page.click('#btn-update-later');
  await h.page.click('.nav-btn[data-page="about"]');
  await h.page.focus('#btn-check-updates');
  await h.page.keyboard.press('Enter');
  await h.until(() => document.getElementById('update-modal').style.display === 'flex');
  assert.equal((await behind(h.page)).active, 'btn-update-later');
  await h.page.keyboard.press('Tab');
  await h.page.keyboard.press('Enter');
  assert.equal((await dialog(h.page)).now, 'Baixando...');

  const keys = ['Tab', 'Enter', 'Shift+Tab', 'Space', 'Tab', 'Tab', 'Enter', 'Escape', 'Shift+Tab', 'Enter'];
  const check = async (when) => {
    await pressEach(h.page, keys);
    const b = await behind(h.page);
    assert.equal(b.activeBehind, false, `${when}: focus never lands behind the dialog`);
    assert.equal(b.lang, 'Sobre', `${when}: the language did not flip`);
    assert.equal(b.screen, 'page-about', `${when}: the screen did not change`);
    assert.deepEqual(await h.windowCalls(), [], `${when}: no window call`);
    assert.deepEqual((await h.calls()).map((c) => c.cmd), ['check_status', 'download_and_install_update'], `${when}: no other command`);
    assert.equal(h.requests.manifest, 2, `${when}: no further check`);
  };
  await check('while downloading');
  await h.release('download_and_install_update');
  await h.until(() => document.getElementById('btn-update-now-text').textContent === 'Erro!');
  await check('showing the error');

  await h.page.clock.runFor(3000);
  const b = await behind(h.page);
  assert.equal((await dialog(h.page)).shown, 'none');
  assert.deepEqual(b.inert, []);
  assert.equal(b.active, 'btn-check-updates', 'focus back on the button that found the update');
  await h.page.keyboard.press('Enter');
  await h.until(() => document.getElementById('update-modal').style.display === 'flex', undefined, 'offered again');
  assert.equal(h.requests.manifest, 3);
  await h.close();
});

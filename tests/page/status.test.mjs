// Drawing the installation status on the setup screen and the checklist, and
// the status screen's report.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, status, aeVersion } from './harness.mjs';

let shared;
before(async () => { shared = await launchBrowser(); });
after(async () => { await shared?.close(); });

const NOT_INST = 'Não instalado — clique em "Instalar Tudo".';

// What the setup screen and the checklist show for a status.
function drawn(page) {
  return page.evaluate(() => {
    const mark = (id) => {
      const box = document.getElementById(`comp-${id}-state`);
      const el = box.firstElementChild;
      return el ? `${el.className}:${el.textContent}` : '';
    };
    return {
      warning: document.getElementById('admin-warning').style.display,
      checklist: ['admin', 'templates', 'ext', 'plugin'].map((id) => {
        const icon = document.querySelector(`#check-${id} .check-icon`);
        return `${icon.className}:${icon.textContent}`;
      }).join(' '),
      cards: ['templates', 'ext', 'plugin'].map(mark).join(' '),
      core: document.getElementById('templates-status-text').textContent,
      ext: document.getElementById('ext-status-text').textContent,
      versions: [...document.getElementById('plugin-versions-list').children].map((row) => {
        if (!row.classList.contains('ae-version-row')) return `${row.className}:${row.textContent}`;
        const box = row.querySelector('input[type=checkbox]');
        const label = row.querySelector('label');
        const badge = row.querySelector('.installed-badge');
        return `${box.checked ? '[x]' : '[ ]'} ${label.textContent}${badge ? ` (${badge.textContent})` : ''}`
          + `${label.htmlFor === box.id && box.id === 'chk-' + box.value ? '' : ' BAD-LINK'}`;
      }),
    };
  });
}

const CASES = [
  {
    name: 'no After Effects, not elevated',
    status: status({ is_admin: false, ae_versions: [] }),
    want: {
      warning: 'none',
      checklist: 'check-icon ok:✓ check-icon ok:✓ check-icon ok:✓ check-icon fail:✗',
      cards: 'icon-done:✓ icon-done:✓ icon-fail:✗',
      versions: ['status-text:Nenhuma versão do After Effects encontrada.'],
    },
  },
  {
    name: 'no After Effects, elevated',
    status: status({ is_admin: true, ae_versions: [] }),
    want: { warning: 'none', checklist: 'check-icon ok:✓ check-icon ok:✓ check-icon ok:✓ check-icon fail:✗' },
  },
  {
    name: 'not elevated, one version missing the plug-in',
    status: status({ is_admin: false, ae_versions: [aeVersion('2025', false)] }),
    want: {
      warning: 'flex',
      checklist: 'check-icon warn:! check-icon ok:✓ check-icon ok:✓ check-icon fail:✗',
      cards: 'icon-done:✓ icon-done:✓ icon-fail:✗',
      versions: ['[x] After Effects 2025'],
    },
  },
  {
    name: 'elevated, every version missing the plug-in',
    status: status({ is_admin: true, ae_versions: [aeVersion('2024', false), aeVersion('2025', false)] }),
    want: { warning: 'none', checklist: 'check-icon ok:✓ check-icon ok:✓ check-icon ok:✓ check-icon fail:✗' },
  },
  {
    name: 'not elevated, every plug-in installed',
    status: status({ is_admin: false, ae_versions: [aeVersion('2024', true)] }),
    want: { warning: 'none', checklist: 'check-icon ok:✓ check-icon ok:✓ check-icon ok:✓ check-icon ok:✓' },
  },
  {
    name: 'two versions, one with the plug-in',
    status: status({ is_admin: true, ae_versions: [aeVersion('2024', true), aeVersion('2025', false)] }),
    want: {
      cards: 'icon-done:✓ icon-done:✓ icon-done:✓',
      versions: ['[ ] After Effects 2024 (instalado)', '[x] After Effects 2025'],
    },
  },
  {
    name: 'templates missing inside the folder, extension missing',
    status: status({ aegp_folder: true, templates_installed: false, extension_installed: false }),
    want: {
      checklist: 'check-icon ok:✓ check-icon fail:✗ check-icon fail:✗ check-icon fail:✗',
      cards: 'icon-fail:✗ icon-fail:✗ icon-fail:✗',
      core: NOT_INST,
      ext: NOT_INST,
    },
  },
  {
    name: 'no folder, templates reported present',
    status: status({ aegp_folder: false, templates_installed: true }),
    want: { cards: 'icon-fail:✗ icon-done:✓ icon-fail:✗', core: NOT_INST, ext: 'Extensão instalada no Illustrator.' },
  },
  {
    name: 'everything in place',
    status: status(),
    want: { core: 'Framework base verificado.', ext: 'Extensão instalada no Illustrator.' },
  },
];

test('status drawing by case', async (t) => {
  for (const c of CASES) {
    await t.test(c.name, async () => {
      const h = await openPage(shared, { commands: { check_status: { value: c.status } } });
      const got = await drawn(h.page);
      for (const [k, v] of Object.entries(c.want)) assert.deepEqual(got[k], v, k);
      // A card's own spinner goes with its first state.
      assert.equal(await h.page.evaluate(() => document.querySelectorAll('.spinner').length), 0);
      await h.close();
    });
  }
});

test('a language switch rebuilds the rows: ticks return, badge and texts follow', async () => {
  const s = status({ templates_installed: false, ae_versions: [aeVersion('2024', true), aeVersion('2025', false), aeVersion('2026', false)] });
  const h = await openPage(shared, { commands: { check_status: { value: s } } });
  await h.page.click('label[for="chk-2025"]');
  await h.page.check('#chk-2024');
  assert.deepEqual((await drawn(h.page)).versions, ['[x] After Effects 2024 (instalado)', '[ ] After Effects 2025', '[x] After Effects 2026']);
  await h.page.click('#lang-toggle');
  const en = await drawn(h.page);
  assert.deepEqual(en.versions, ['[ ] After Effects 2024 (installed)', '[x] After Effects 2025', '[x] After Effects 2026']);
  assert.equal(en.core, 'Not installed — click "Install All".');
  assert.equal(en.ext, 'Extension installed in Illustrator.');
  await h.close();
});

test('status report: lines, classes and their own language', async (t) => {
  const report = (page) => page.evaluate(() =>
    [...document.getElementById('status-log').children].map((e) => `${e.className}|${e.textContent}`));

  await t.test('Core follows the folder alone; one line per version', async () => {
    const s = status({
      is_admin: false, aegp_folder: true, templates_installed: false, extension_installed: true,
      ae_versions: [aeVersion('2024', true), aeVersion('2025 (Beta)', false)],
    });
    const h = await openPage(shared, { commands: { check_status: { value: s } } });
    await h.page.click('.nav-btn[data-page="status"]');
    await h.page.click('#btn-refresh');
    await h.until(() => document.querySelectorAll('#status-log > *').length > 1);
    assert.deepEqual(await report(h.page), [
      'log-fail|Admin: Não',
      'log-ok|Core: OK',
      'log-fail|Templates: Não instalado(a)',
      'log-ok|Ext: Instalado(a)',
      'log-info|After Effects detectado(s): 2',
      'log-ok|  → Adobe After Effects 2024: Plugin Instalado(a)',
      'log-fail|  → Adobe After Effects 2025 (Beta): Plugin Não instalado(a)',
    ]);
    // The setup card needs both the folder and the templates.
    assert.equal((await drawn(h.page)).cards.split(' ')[0], 'icon-fail:✗');
    await h.close();
  });

  await t.test('English, no folder, elevated, no versions', async () => {
    const s = status({ is_admin: true, aegp_folder: false, templates_installed: true, extension_installed: false });
    const h = await openPage(shared, { commands: { check_status: { value: s } } });
    await h.page.click('#lang-toggle');
    await h.page.click('.nav-btn[data-page="status"]');
    await h.page.click('#btn-refresh');
    await h.until(() => document.querySelectorAll('#status-log > *').length > 1);
    assert.deepEqual(await report(h.page), [
      'log-ok|Admin: Yes',
      'log-fail|Core: Not found',
      'log-ok|Templates: Installed',
      'log-fail|Ext: Not installed',
      'log-info|After Effects detected: 0',
    ]);
    await h.page.click('#lang-toggle');
    assert.equal((await report(h.page))[0], 'log-ok|Admin: Yes', 'a switch leaves the report as written');
    await h.close();
  });

  await t.test('a switch while the report waits: lines keep the click\'s language, the redraw takes the new one', async () => {
    const first = status({ extension_installed: false });
    const second = status({ extension_installed: true, ae_versions: [aeVersion('2025', false)] });
    const h = await openPage(shared, { commands: { check_status: [{ value: first }, { value: second, hold: true }] } });
    await h.page.click('.nav-btn[data-page="status"]');
    await h.page.click('#btn-refresh');
    assert.deepEqual(await report(h.page), ['log-info|Verificando...']);
    await h.page.click('#lang-toggle');
    assert.deepEqual(await report(h.page), ['log-info|Verificando...']);
    await h.release('check_status');
    await h.until(() => document.querySelectorAll('#status-log > *').length > 1);
    const lines = await report(h.page);
    assert.equal(lines[0], 'log-fail|Admin: Não');
    assert.equal(lines[3], 'log-ok|Ext: Instalado(a)');
    const setup = await drawn(h.page);
    assert.equal(setup.ext, 'Extension installed in Illustrator.', 'setup screen redrawn from the new status, in English');
    assert.deepEqual(setup.versions, ['[x] After Effects 2025']);
    await h.close();
  });

  await t.test('a refused status call', async () => {
    const h = await openPage(shared, { commands: { check_status: [{ value: status() }, { error: 'falha simulada' }] } });
    await h.page.click('.nav-btn[data-page="status"]');
    await h.page.click('#btn-refresh');
    await h.until(() => document.querySelector('#status-log .log-fail') !== null);
    assert.deepEqual(await report(h.page), ['log-fail|Erro na instalação. falha simulada']);
    await h.close();
  });
});

test('a refused status at load is logged and the screen keeps its waiting state', async () => {
  const h = await openPage(shared, { commands: { check_status: { error: 'sem acesso' } }, waitStatus: false });
  await h.waitConsole('error', 'check_status error:');
  assert.ok(h.consoleMessages.some((m) => m.type === 'error' && m.text.includes('sem acesso')));
  const got = await drawn(h.page);
  assert.equal(got.checklist, Array(4).fill('check-icon pending:○').join(' '));
  assert.equal(got.core, 'Verificando...');
  assert.deepEqual(got.versions, ['status-text:Detectando versões...']);
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('.spinner:not(.hidden)').length), 3);
  await h.close();
});

test('native texts with markup characters are shown as text everywhere', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  const s = status({ ae_versions: [{ ...aeVersion('2025', false), version: evil, name: 'Adobe After Effects ' + evil }] });
  const commands = {
    check_status: { value: s },
    install_all: { value: [`✓ Plugin <b>AE</b> ${evil}`, `✗ Plugin AE ${evil}: <script>alert(2)</script>`] },
  };
  const h = await openPage(shared, { commands });

  const row = await h.page.evaluate(() => {
    const r = document.querySelector('.ae-version-row');
    return { label: r.querySelector('label').textContent, value: r.querySelector('input').value, id: r.querySelector('input').id, html: r.innerHTML };
  });
  assert.equal(row.label, 'After Effects ' + evil);
  assert.equal(row.value, evil);
  assert.equal(row.id, 'chk-' + evil);
  assert.ok(row.html.includes('&lt;img'), 'the label carries escaped text');

  await h.page.click('.nav-btn[data-page="status"]');
  await h.page.click('#btn-refresh');
  await h.until(() => document.querySelectorAll('#status-log > *').length > 5);
  assert.equal(await h.textContent('#status-log > :last-child'), `  → Adobe After Effects ${evil}: Plugin Não instalado(a)`);

  await h.page.click('.nav-btn[data-page="setup"]');
  await h.page.click('#btn-install-all');
  await h.until(() => document.querySelectorAll('#install-log > *').length === 4);
  const log = await h.page.evaluate(() => [...document.getElementById('install-log').children].map((e) => e.textContent));
  assert.equal(log[1], `✓ Plugin <b>AE</b> ${evil}`);
  assert.equal(log[2], `✗ Plugin AE ${evil}: <script>alert(2)</script>`);
  const installCall = (await h.calls()).find((c) => c.cmd === 'install_all');
  assert.deepEqual(installCall.args, { aeVersions: [evil] }, 'the version text goes back unchanged');

  assert.equal(await h.page.evaluate(() => document.querySelectorAll('img:not([src="assets/logo.png"]), script:not([src]), b').length), 0,
    'no element was made from native text');
  assert.deepEqual(h.dialogs, [], 'no script ran from native text');
  assert.deepEqual(h.pageErrors, []);
  await h.close();
});

// The install run: what it sends, its progress figures, its log, and what a
// language switch during or after it changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, status, aeVersion } from './harness.mjs';

let shared;
before(async () => { shared = await launchBrowser(); });
after(async () => { await shared?.close(); });

// Records every text and width the progress area takes during a run. The
// observer sees a whole synchronous loop at once, so values are read from the
// mutation records, not from the element.
function watchProgress(page) {
  return page.evaluate(() => {
    window.__progress = { labels: [], widths: [] };
    const label = document.getElementById('progress-label');
    const fill = document.getElementById('progress-fill');
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) window.__progress.labels.push(n.textContent);
    }).observe(label, { childList: true });
    new MutationObserver((records) => {
      // Each record holds the value before its change; the last value is the current one.
      const values = records.map((r) => r.oldValue).slice(1);
      values.push(fill.getAttribute('style'));
      for (const v of values) window.__progress.widths.push(/width:\s*([^;]+)/.exec(v ?? '')?.[1] ?? '');
    }).observe(fill, { attributes: true, attributeFilter: ['style'], attributeOldValue: true });
  });
}

const finished = () => !document.getElementById('btn-install-all').disabled
  && document.querySelectorAll('#install-log > *').length > 1;

const okLines = (versions) => ['✓ Templates instalados', '✓ Extensão instalada', ...versions.map((v) => `✓ Plugin AE ${v} instalado`)];

const PERCENT_CASES = [
  { name: 'no After Effects version', versions: [], untick: [], send: [], percents: [33, 67] },
  { name: 'one version', versions: [['2025', false]], untick: [], send: ['2025'], percents: [25, 50, 75] },
  { name: 'two versions, one already installed', versions: [['2024', true], ['2025', false]], untick: [], send: ['2025'], percents: [25, 50, 75] },
  { name: 'three versions, the middle one unticked', versions: [['2023', false], ['2024', false], ['2025', false]], untick: ['2024'], send: ['2023', '2025'], percents: [20, 40, 60, 80] },
  // Eight parts: the halves go up (12.5 → 13, 37.5 → 38, ...).
  {
    name: 'five versions, halves round up',
    versions: [['2021', false], ['2022', false], ['2023', false], ['2024', false], ['2025', false]],
    untick: [], send: ['2021', '2022', '2023', '2024', '2025'], percents: [13, 25, 38, 50, 63, 75, 88],
  },
];

test('install run: versions sent and progress figures', async (t) => {
  for (const c of PERCENT_CASES) {
    await t.test(c.name, async () => {
      const s = status({ ae_versions: c.versions.map(([v, i]) => aeVersion(v, i)) });
      const commands = { check_status: { value: s }, install_all: { value: okLines(c.send) } };
      const h = await openPage(shared, { commands });
      for (const v of c.untick) await h.page.uncheck(`#chk-${v}`);
      await watchProgress(h.page);
      await h.page.click('#btn-install-all');
      await h.until(finished, undefined, 'run finished');

      const calls = await h.calls();
      assert.deepEqual(calls.map((x) => x.cmd), ['check_status', 'install_all', 'check_status']);
      assert.deepEqual(calls[1].args, { aeVersions: c.send });
      const progress = await h.page.evaluate(() => window.__progress);
      assert.deepEqual(progress.labels, [
        'Instalando framework...',
        ...c.percents.map((p) => `Instalando framework... ${p}%`),
        'Instalação concluída!',
      ]);
      assert.deepEqual(progress.widths, [...c.percents.map((p) => `${p}%`), '100%']);
      assert.equal(await h.style('#install-progress', 'display'), 'block');
      await h.close();
    });
  }
});

test('install log: types by leading mark, then a fresh status is drawn', async () => {
  const before = status({ templates_installed: false, extension_installed: false, ae_versions: [aeVersion('2025', false)] });
  const afterRun = status({ templates_installed: true, extension_installed: false, ae_versions: [aeVersion('2025', true)] });
  const lines = [
    '✓ Templates instalados em C:\\AEGP',
    '✗ Extensão: Erro ao copiar manifest.xml: Acesso negado. (os error 5)',
    'Plugin AE 2025 ✓ sem marca no início',
  ];
  const commands = { check_status: [{ value: before }, { value: afterRun }], install_all: { value: lines } };
  const h = await openPage(shared, { commands });
  await h.page.click('#btn-install-all');
  await h.until(finished);
  await h.until(() => document.querySelector('.installed-badge') !== null, undefined, 'redrawn status');
  const log = await h.page.evaluate(() => [...document.getElementById('install-log').children].map((e) => `${e.tagName}.${e.className}|${e.textContent}`));
  assert.deepEqual(log, [
    'DIV.log-line-info|▶ Iniciando instalação...',
    `DIV.log-line-ok|${lines[0]}`,
    `DIV.log-line-fail|${lines[1]}`,
    `DIV.log-line-fail|${lines[2]}`,
    'DIV.log-line-ok|✓ Processo finalizado.',
  ]);
  const cards = await h.page.evaluate(() => ['templates', 'ext', 'plugin'].map((id) => document.getElementById(`comp-${id}-state`).textContent.trim()));
  assert.deepEqual(cards, ['✓', '✗', '✓']);
  await h.close();
});

test('a refused install call: error line and label, cards left loading, no new status', async () => {
  const commands = {
    check_status: { value: status({ ae_versions: [aeVersion('2025', false)] }) },
    install_all: { error: 'invalid args `aeVersions` for command `install_all`' },
  };
  const h = await openPage(shared, { commands });
  await h.page.click('#btn-install-all');
  await h.until(() => document.querySelector('#install-log .log-line-fail') !== null);
  const log = await h.page.evaluate(() => [...document.getElementById('install-log').children].map((e) => `${e.className}|${e.textContent}`));
  assert.deepEqual(log, [
    'log-line-info|▶ Iniciando instalação...',
    'log-line-fail|Erro na instalação. invalid args `aeVersions` for command `install_all`',
  ]);
  assert.equal(await h.textContent('#progress-label'), 'Erro na instalação.');
  assert.equal(await h.page.evaluate(() => document.getElementById('btn-install-all').disabled), false);
  const states = await h.page.evaluate(() => ['templates', 'ext', 'plugin'].map((id) => {
    const el = document.getElementById(`comp-${id}-state`).firstElementChild;
    return `${el.className}#${el.id}`;
  }));
  assert.deepEqual(states, ['spinner#', 'spinner#', 'spinner#']);
  assert.deepEqual((await h.calls()).map((c) => c.cmd), ['check_status', 'install_all']);
  await h.close();
});

test('the button is disabled while a run waits; a second run empties the log', async () => {
  const commands = {
    check_status: { value: status() },
    install_all: [{ value: ['✓ a', '✓ b'], hold: true }, { value: ['✓ c', '✗ d'] }],
  };
  const h = await openPage(shared, { commands });
  await h.page.click('#btn-install-all');
  assert.equal(await h.page.evaluate(() => document.getElementById('btn-install-all').disabled), true);
  await h.page.click('#btn-install-all', { force: true });
  await h.page.evaluate(() => document.getElementById('btn-install-all').click());
  assert.equal((await h.calls()).filter((c) => c.cmd === 'install_all').length, 1);
  await h.release('install_all');
  await h.until(finished);
  await h.page.click('#btn-install-all');
  await h.until(() => document.getElementById('install-log').textContent.includes('✗ d') && !document.getElementById('btn-install-all').disabled);
  const log = await h.page.evaluate(() => [...document.getElementById('install-log').children].map((e) => e.textContent));
  assert.deepEqual(log, ['▶ Iniciando instalação...', '✓ c', '✗ d', '✓ Processo finalizado.']);
  await h.close();
});

test('language during a run: keyed texts switch at once, the run keeps its own language', async (t) => {
  await t.test('successful run', async () => {
    const commands = {
      check_status: { value: status({ templates_installed: false }) },
      install_all: { value: ['✓ Templates instalados', '✓ Extensão instalada'], hold: true },
    };
    const h = await openPage(shared, { commands });
    await h.page.click('#btn-install-all');
    await h.page.click('#lang-toggle');
    assert.equal(await h.textContent('#btn-install-all span'), 'Install All');
    assert.equal(await h.textContent('#progress-label'), 'Installing...');
    await h.release('install_all');
    await h.until(finished);
    assert.equal(await h.textContent('#progress-label'), 'Instalação concluída!');
    const log = await h.page.evaluate(() => [...document.getElementById('install-log').children].map((e) => e.textContent));
    assert.deepEqual(log, ['▶ Iniciando instalação...', '✓ Templates instalados', '✓ Extensão instalada', '✓ Processo finalizado.']);
    // The status drawn at the end of the run uses the language of now.
    assert.equal(await h.textContent('#templates-status-text'), 'Not installed — click "Install All".');

    // A switch after the run: the label shows the keyed text, the log stays.
    await h.page.click('#lang-toggle');
    assert.equal(await h.textContent('#progress-label'), 'Instalando...');
    await h.page.click('#lang-toggle');
    assert.equal(await h.textContent('#progress-label'), 'Installing...');
    const logAfter = await h.page.evaluate(() => [...document.getElementById('install-log').children].map((e) => e.textContent));
    assert.deepEqual(logAfter, log);
    await h.close();
  });

  await t.test('refused run started in English', async () => {
    const commands = { check_status: { value: status() }, install_all: { error: 'boom', hold: true } };
    const h = await openPage(shared, { commands });
    await h.page.click('#lang-toggle');
    await h.page.click('#btn-install-all');
    await h.page.click('#lang-toggle');
    await h.release('install_all');
    await h.until(() => document.querySelector('#install-log .log-line-fail') !== null);
    const log = await h.page.evaluate(() => [...document.getElementById('install-log').children].map((e) => e.textContent));
    assert.deepEqual(log, ['▶ Starting installation...', 'Installation error. boom']);
    assert.equal(await h.textContent('#progress-label'), 'Installation error.');
    await h.close();
  });
});

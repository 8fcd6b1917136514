// The page document, its texts and the language switch, the title bar's
// window buttons and the navigation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { launchBrowser, openPage, status, aeVersion, WEB_DIR } from './harness.mjs';

let shared;
before(async () => { shared = await launchBrowser(); });
after(async () => { await shared?.close(); });

const OK_STATUS = { check_status: { value: status({ ae_versions: [aeVersion('2024', false)] }) } };
const HELD_STATUS = { check_status: { hold: true, value: status() } };

// Every id the page script relies on, in document order.
const OUTLINE = [
  '#titlebar', '#titlebar > .titlebar-logo', '#titlebar > .titlebar-controls',
  '#lang-toggle', '#btn-minimize', '#btn-close',
  '#update-modal', '#update-modal-title', '#update-modal-desc', '#btn-update-later', '#btn-update-now', '#btn-update-now-text',
  '#app', '#sidebar',
  '#sidebar nav > .nav-btn[data-page="setup"]', '#sidebar nav > .nav-btn[data-page="status"]', '#sidebar nav > .nav-btn[data-page="about"]',
  '#app > main#content',
  '#page-setup', '#page-setup .page-header', '#admin-warning', '#btn-relaunch',
  '.components-grid', '#templates-status-text', '#comp-templates-state', '#spinner-templates',
  '#ext-status-text', '#comp-ext-state', '#spinner-ext',
  '#ae-versions-card', '#plugin-versions-list', '#comp-plugin-state', '#spinner-plugin',
  '.install-footer', '#btn-install-all', '#install-progress', '#progress-fill', '#progress-label',
  '#page-status', '#status-log', '#btn-refresh',
  '#page-about', '.about-content', '#btn-check-updates', '#update-status-msg',
  '#right-panel', '.right-header', '.checklist', '#check-admin', '#check-templates', '#check-ext', '#check-plugin', '#install-log',
];

const ELEMENT_KEYS = [
  'nav_setup', 'nav_status', 'nav_about', 'setup_title', 'setup_desc', 'admin_warn', 'admin_btn',
  'comp_core_title', 'comp_core_desc', 'status_verifying', 'comp_ext_title', 'comp_ext_desc', 'status_verifying',
  'comp_plugin_title', 'comp_plugin_desc', 'status_detecting', 'btn_install', 'status_installing',
  'status_title', 'status_desc', 'status_placeholder', 'btn_verify', 'about_title', 'about_desc', 'developed_by',
  'btn_check_update', 'right_desc', 'check_admin', 'check_core', 'check_ai', 'check_ae',
];

test('document: head, body order, ids and outline', async () => {
  // Held status: the card spinners are still in place.
  const h = await openPage(shared, { commands: HELD_STATUS, waitStatus: false });
  const doc = await h.page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name=viewport]').content,
    title: document.title,
    head: [...document.head.querySelectorAll('link')].map((l) => ({ rel: l.rel, href: l.getAttribute('href'), crossorigin: l.hasAttribute('crossorigin') })),
    body: [...document.body.children].map((e) => e.id || e.tagName.toLowerCase()),
    script: (({ src, type, defer, async }) => ({ src: new URL(src).pathname, type, defer, async }))(document.querySelector('body > script')),
    duplicateIds: [...document.querySelectorAll('[id]')].map((e) => e.id).filter((id, i, all) => all.indexOf(id) !== i),
  }));
  assert.equal(doc.lang, 'pt-BR');
  assert.equal(doc.charset, 'UTF-8');
  assert.equal(doc.viewport, 'width=device-width, initial-scale=1.0');
  assert.equal(doc.title, 'Corvindle Installer');
  assert.deepEqual(doc.head.map((l) => l.rel), ['preconnect', 'preconnect', 'stylesheet', 'stylesheet']);
  assert.deepEqual(doc.head.map((l) => l.crossorigin), [false, true, false, false]);
  assert.equal(doc.head[3].href, 'styles.css');
  const font = new URL(doc.head[2].href);
  assert.equal(new URL(doc.head[0].href).host, font.host, 'first hint goes to the style-sheet host');
  assert.match(font.search, /Inter/);
  assert.match(font.search, /300;400;500;600;700/);
  assert.match(font.search, /display=swap/);
  assert.deepEqual(doc.body, ['titlebar', 'update-modal', 'app', 'script']);
  assert.deepEqual(doc.script, { src: '/main.js', type: '', defer: false, async: false });
  assert.deepEqual(doc.duplicateIds, []);

  const outline = await h.page.evaluate((sels) => {
    const els = sels.map((s) => document.querySelectorAll(s));
    const counts = els.map((l, i) => [sels[i], l.length]).filter(([, n]) => n !== 1);
    const order = [];
    for (let i = 1; i < els.length; i++) {
      const a = els[i - 1][0]; const b = els[i][0];
      if (a && b && !(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING)) order.push(sels[i]);
    }
    return { counts, order };
  }, OUTLINE);
  assert.deepEqual(outline.counts, [], 'each selector matches exactly one element');
  assert.deepEqual(outline.order, [], 'elements out of document order');

  const pages = await h.page.evaluate(() => [...document.querySelectorAll('#content > section.page')].map((s) => s.id));
  assert.deepEqual(pages, ['page-setup', 'page-status', 'page-about']);
  const checklist = await h.page.evaluate(() => [...document.querySelectorAll('.checklist > .check-item')].map((r) => [r.id, r.querySelectorAll('.check-icon').length]));
  assert.deepEqual(checklist, [['check-admin', 1], ['check-templates', 1], ['check-ext', 1], ['check-plugin', 1]]);
  const logos = await h.page.evaluate(() => [...document.querySelectorAll('img')].map((i) => [i.getAttribute('src'), i.alt, getComputedStyle(i).objectFit, i.getBoundingClientRect().width]));
  assert.deepEqual(logos.map((l) => l.slice(0, 3)), Array(3).fill(['assets/logo.png', 'Corvindle Logo', 'contain']));
  await h.close();
});

test('title bar: drag region, buttons and their window calls', async () => {
  const h = await openPage(shared, { commands: OK_STATUS });
  const bar = await h.page.evaluate(() => {
    const drag = (sel) => document.querySelector(sel).hasAttribute('data-webshell-drag-region');
    return {
      drag: ['#titlebar', '.titlebar-logo', '.titlebar-logo span', '.titlebar-logo img', '.titlebar-controls', '#lang-toggle', '#btn-minimize', '#btn-close'].map(drag),
      name: document.querySelector('.titlebar-logo span').textContent,
      buttons: [...document.querySelectorAll('.titlebar-controls button')].map((b) => [b.id, b.textContent, b.title]),
    };
  });
  assert.deepEqual(bar.drag, [true, true, true, false, false, false, false, false]);
  assert.equal(bar.name, 'Corvindle');
  assert.deepEqual(bar.buttons, [
    ['lang-toggle', 'EN/PT', 'Change Language'],
    ['btn-minimize', '─', 'Minimizar'],
    ['btn-close', '✕', 'Fechar'],
  ]);
  assert.equal(await h.style('#titlebar', '-webkit-app-region'), 'drag');
  assert.equal(await h.style('.titlebar-controls', '-webkit-app-region'), 'no-drag');

  await h.page.click('#btn-minimize');
  await h.page.click('#btn-close');
  assert.deepEqual(await h.windowCalls(), ['minimize', 'close']);
  assert.equal(await h.page.evaluate(() => window.__stub.currentCount()), 1, 'window object taken once');
  const commands = (await h.calls()).map((c) => c.cmd);
  assert.deepEqual(commands, ['check_status'], 'window buttons send no command');
  assert.deepEqual(h.pageErrors, []);
  await h.close();
});

test('text tables: same keys in both languages, no markup, exact special texts', async () => {
  const h = await openPage(shared, { commands: OK_STATUS });
  const tables = await h.page.evaluate(() => ({ pt: Object.entries(i18n.pt), en: Object.entries(i18n.en), langs: Object.keys(i18n) }));
  assert.deepEqual(tables.langs, ['pt', 'en']);
  for (const lang of ['pt', 'en']) {
    assert.equal(tables[lang].length, 55, `${lang} has 55 keys`);
    for (const [key, text] of tables[lang]) {
      assert.equal(typeof text, 'string');
      assert.notEqual(text, '', `${lang}.${key} is empty`);
      assert.doesNotMatch(text, /[<>&]/, `${lang}.${key} holds markup characters`);
    }
  }
  const keys = tables.pt.map(([k]) => k);
  assert.deepEqual(tables.en.map(([k]) => k), keys, 'same keys in the same order');
  // Element keys first (the five unused feat_ keys after about_desc), then the update keys, then t_.
  const at = (k) => keys.indexOf(k);
  assert.deepEqual(keys.slice(at('about_desc') + 1, at('about_desc') + 6), ['feat_1', 'feat_2', 'feat_3', 'feat_4', 'feat_5']);
  assert.equal(keys[at('feat_5') + 1], 'developed_by');
  assert.deepEqual(keys.slice(at('btn_check_update') + 1, at('btn_check_update') + 3), ['update_uptodate', 'update_error']);
  assert.ok(keys.slice(at('update_error') + 1).every((k) => k.startsWith('t_')));
  for (const k of new Set(ELEMENT_KEYS)) assert.ok(at(k) >= 0 && at(k) < at('update_uptodate'), `${k} is an element key`);

  const pt = Object.fromEntries(tables.pt);
  const en = Object.fromEntries(tables.en);
  assert.equal(pt.t_not_inst, 'Não instalado \u2014 clique em \u0022Instalar Tudo\u0022.');
  assert.equal(en.t_not_inst, 'Not installed \u2014 click \u0022Install All\u0022.');
  assert.equal(pt.status_placeholder, "Clique em 'Verificar novamente' para escanear o sistema.");
  assert.equal(pt.admin_btn, 'Reiniciar como Admin \u2192');
  assert.equal(en.t_start, '\u25B6 Starting installation...');
  assert.equal(pt.t_fin, '\u2713 Processo finalizado.');
  assert.equal(pt.status_verifying, pt.t_check);
  assert.equal(en.status_verifying, en.t_check);
  for (const t of [...Object.values(pt), ...Object.values(en)]) assert.doesNotMatch(t, /\u2026/, 'three full stops, not an ellipsis');

  // Every key the script reads exists in both tables: lookups have no fallback.
  const source = await readFile(path.join(WEB_DIR, 'main.js'), 'utf8');
  const read = new Set([...source.matchAll(/\b(?:dict|dictionary\(\))\.(\w+)/g)].map((m) => m[1]));
  assert.ok(read.size >= 20, 'found the script lookups');
  for (const k of read) assert.ok(k in pt && k in en, `script reads missing key ${k}`);
  await h.close();
});

test('markup holds the Portuguese text of each key it carries', async () => {
  const h = await openPage(shared, { commands: HELD_STATUS, waitStatus: false });
  const html = await readFile(path.join(WEB_DIR, 'index.html'), 'utf8');
  // The served document as parsed, before any script has touched it.
  const raw = await h.page.evaluate((src) => {
    const doc = new DOMParser().parseFromString(src, 'text/html');
    return [...doc.querySelectorAll('[data-i18n]')].map((e) => [e.getAttribute('data-i18n'), e.textContent, e.children.length]);
  }, html);
  assert.deepEqual(raw.map(([k]) => k), ELEMENT_KEYS);
  const pt = await h.page.evaluate(() => i18n.pt);
  for (const [key, text, children] of raw) {
    assert.equal(text, pt[key], `initial text of ${key}`);
    assert.equal(children, 0, `${key} element holds only its text`);
  }
  await h.close();
});

test('language switch: every keyed text flips, the rest stays', async () => {
  const h = await openPage(shared, { commands: OK_STATUS });
  const snapshot = () => h.page.evaluate(() => ({
    keyed: [...document.querySelectorAll('[data-i18n]')]
      .filter((e) => !e.closest('#plugin-versions-list') && !e.matches('.status-text'))
      .map((e) => [e.getAttribute('data-i18n'), e.textContent]),
    toggle: [document.getElementById('lang-toggle').textContent, document.getElementById('lang-toggle').title],
    lang: document.documentElement.lang,
    html: document.documentElement.outerHTML,
  }));
  const tables = await h.page.evaluate(() => i18n);
  const feats = ['feat_1', 'feat_2', 'feat_3', 'feat_4', 'feat_5'].flatMap((k) => [tables.pt[k], tables.en[k]]);
  const fixed = ['Corvindle Setup', 'Corvindle v1.0.9', 'EN/PT'];

  for (const [clicks, lang] of [[0, 'pt'], [1, 'en'], [1, 'pt']]) {
    for (let i = 0; i < clicks; i++) await h.page.click('#lang-toggle');
    const s = await snapshot();
    assert.ok(s.keyed.length >= 25);
    for (const [key, text] of s.keyed) assert.equal(text, tables[lang][key], `${key} in ${lang}`);
    assert.deepEqual(s.toggle, ['EN/PT', 'Change Language']);
    assert.equal(s.lang, 'pt-BR');
    for (const f of feats) assert.ok(!s.html.includes(f), `feat text shown: ${f}`);
    for (const f of fixed) assert.ok(s.html.includes(f), `fixed text ${f}`);
    // Status texts drawn by the status follow the language too.
    assert.equal(await h.textContent('#templates-status-text'), tables[lang].t_core_ok);
  }
  assert.equal(await h.textContent('.about-author'), 'Desenvolvido por Corvindle Team');
  await h.close();
});

test('before the first status: initial screen, and a switch redraws only keyed texts', async () => {
  const h = await openPage(shared, { commands: HELD_STATUS, waitStatus: false });
  const state = () => h.page.evaluate(() => ({
    active: [...document.querySelectorAll('.active')].map((e) => e.id || e.dataset.page),
    warning: getComputedStyle(document.getElementById('admin-warning')).display,
    progress: getComputedStyle(document.getElementById('install-progress')).display,
    modal: getComputedStyle(document.getElementById('update-modal')).display,
    spinners: ['templates', 'ext', 'plugin'].map((id) => {
      const s = document.getElementById('spinner-' + id);
      return s && s.className === 'spinner' && s.parentElement.id === `comp-${id}-state` && getComputedStyle(s).animationName;
    }),
    marks: [...document.querySelectorAll('.check-icon')].map((e) => [e.className, e.textContent]),
    texts: ['templates-status-text', 'ext-status-text', 'plugin-versions-list'].map((id) => document.getElementById(id).textContent.trim()),
    log: document.getElementById('install-log').childNodes.length,
    placeholder: document.querySelector('#status-log .log-placeholder')?.textContent,
    updateMsg: document.getElementById('update-status-msg').textContent,
  }));
  const initial = await state();
  assert.deepEqual(initial.active, ['setup', 'page-setup']);
  assert.equal(initial.warning, 'none');
  assert.equal(initial.progress, 'none');
  assert.equal(initial.modal, 'none');
  assert.deepEqual(initial.spinners, ['spin', 'spin', 'spin']);
  assert.deepEqual(initial.marks, Array(4).fill(['check-icon pending', '○']));
  assert.deepEqual(initial.texts, ['Verificando...', 'Verificando...', 'Detectando versões...']);
  assert.equal(initial.log, 0);
  assert.equal(initial.placeholder, "Clique em 'Verificar novamente' para escanear o sistema.");
  assert.equal(initial.updateMsg, '');

  await h.page.click('#lang-toggle');
  const switched = await state();
  assert.deepEqual(switched.texts, ['Verifying...', 'Verifying...', 'Detecting versions...']);
  assert.deepEqual(switched.spinners, initial.spinners);
  assert.deepEqual(switched.marks, initial.marks);
  assert.equal(switched.placeholder, "Click 'Verify again' to scan the system.");

  // The held status arrives after the switch and is drawn in English.
  await h.release('check_status');
  await h.until(() => document.getElementById('templates-status-text').textContent === 'Core framework verified.');
  await h.close();
});

test('navigation: exactly one screen and button active, with the marker bar', async () => {
  const h = await openPage(shared, { commands: OK_STATUS });
  for (const target of ['status', 'about', 'about', 'setup', 'status']) {
    await h.page.click(`.nav-btn[data-page="${target}"]`);
    const s = await h.page.evaluate(() => ({
      buttons: [...document.querySelectorAll('.nav-btn.active')].map((b) => b.dataset.page),
      pages: [...document.querySelectorAll('.page.active')].map((p) => p.id),
      shown: [...document.querySelectorAll('.page')].filter((p) => getComputedStyle(p).display !== 'none').map((p) => p.id),
      markers: [...document.querySelectorAll('.nav-btn')].map((b) => {
        const m = getComputedStyle(b, '::before');
        return m.content === 'none' ? null : [m.width, m.height, m.backgroundColor, m.left];
      }),
    }));
    assert.deepEqual(s.buttons, [target]);
    assert.deepEqual(s.pages, ['page-' + target]);
    assert.deepEqual(s.shown, ['page-' + target]);
    const idx = ['setup', 'status', 'about'].indexOf(target);
    s.markers.forEach((m, i) => {
      if (i === idx) assert.deepEqual(m, ['3px', '20px', 'rgb(124, 58, 237)', '0px']);
      else assert.equal(m, null);
    });
  }
  await h.close();
});

test('relaunch button asks for the elevated restart; a refusal only reaches the console', async () => {
  const commands = {
    check_status: { value: status({ ae_versions: [aeVersion('2025', false)] }) },
    relaunch_as_admin: { error: 'Não foi possível localizar o executável' },
  };
  const h = await openPage(shared, { commands });
  assert.equal(await h.style('#admin-warning', 'display'), 'flex');
  const before = await h.page.evaluate(() => document.body.innerText);
  await h.page.click('#btn-relaunch');
  const calls = await h.calls();
  assert.deepEqual(calls.map((c) => c.cmd), ['check_status', 'relaunch_as_admin']);
  await h.waitConsole('error', 'Não foi possível localizar o executável');
  assert.equal(await h.page.evaluate(() => document.body.innerText), before);
  assert.deepEqual(h.pageErrors, []);
  await h.close();
});

// The look of the window: screenshots of each screen, the panel's shape on a
// transparent background, the fixed sizes, hover and disabled looks,
// scrolling, log wrapping, the page without network, and an accessibility scan.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { launchBrowser, openPage, until, status, aeVersion, saveScreenshot, ARTIFACTS } from './harness.mjs';

const require = createRequire(import.meta.url);
let shared;
before(async () => { shared = await launchBrowser(); });
after(async () => { await shared?.close(); });

const TWO_VERSIONS = status({
  is_admin: false, templates_installed: false,
  ae_versions: [aeVersion('2024', true), aeVersion('2025', false)],
});

// Reads pixels of a PNG with the page's own decoder.
async function pixels(page, png, points) {
  return page.evaluate(async ([b64, pts]) => {
    const blob = await (await fetch('data:image/png;base64,' + b64)).blob();
    const bmp = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bmp.width, bmp.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bmp, 0, 0);
    return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
  }, [png.toString('base64'), points]);
}

const waitStyle = (h, sel, prop, value) => h.until(
  ([s, p, v]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p) === v,
  [sel, prop, value], `${sel} ${prop} = ${value}`);

test('screens at 820 × 560 on a transparent background', async (t) => {
  const commands = {
    check_status: { value: TWO_VERSIONS },
    install_all: { value: ['✓ Templates instalados em C:\\AEGP', '✓ Extensão instalada', '✗ Plugin AE 2025: Acesso negado. (os error 5)'] },
  };
  const h = await openPage(shared, { commands, logo: true, manifest: { json: { version: '1.0.10', download_url: 'https://updates.corvindle.com/installer/x.exe' } } });
  const shots = {};
  const shoot = async (name) => {
    await h.page.mouse.move(0, 300);
    await h.page.waitForTimeout(300); // let hover and width transitions end
    const file = await saveScreenshot(h.page, name);
    shots[name] = await readFile(file);
  };

  await h.page.click('#btn-install-all');
  await h.until(() => !document.getElementById('btn-install-all').disabled && document.getElementById('install-log').children.length === 5);
  await shoot('setup');
  await h.page.click('.nav-btn[data-page="status"]');
  await h.page.click('#btn-refresh');
  await h.until(() => document.querySelectorAll('#status-log > *').length > 5);
  await shoot('status');
  await h.page.click('.nav-btn[data-page="about"]');
  await shoot('about');
  await h.page.clock.runFor(1500);
  await h.until(() => document.getElementById('update-modal').style.display === 'flex');
  await shoot('update-dialog');

  await t.test('the panel is a rounded 10 px rectangle; outside its corners the window is see-through', async () => {
    for (const [name, png] of Object.entries(shots)) {
      const [c1, c2, c3, c4, in1, in2, top, left, centre] = await pixels(h.page, png, [
        [0, 0], [819, 0], [0, 559], [819, 559], [10, 10], [809, 549], [410, 0], [0, 280], [410, 280],
      ]);
      assert.equal(png.readUInt32BE(16), 820, `${name} width`);
      assert.equal(png.readUInt32BE(20), 560, `${name} height`);
      for (const c of [c1, c2, c3, c4]) assert.ok(c[3] < 128, `${name}: corner pixel is see-through (${c})`);
      for (const p of [in1, in2, top, left, centre]) assert.equal(p[3], 255, `${name}: panel pixel is opaque (${p})`);
    }
  });

  await h.close();
});

test('fixed sizes: corners, title bar, columns, transparent page', async () => {
  const h = await openPage(shared, { commands: { check_status: { value: TWO_VERSIONS } } });
  const m = await h.page.evaluate(() => {
    const cs = (s) => getComputedStyle(document.querySelector(s));
    const rect = (s) => { const r = document.querySelector(s).getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
    return {
      appRadius: cs('#app').borderRadius,
      appOverflow: cs('#app').overflow,
      appRect: rect('#app'),
      barRadius: cs('#titlebar').borderRadius,
      barRect: rect('#titlebar'),
      columns: cs('#app').gridTemplateColumns,
      widths: ['#sidebar', '#content', '#right-panel'].map((s) => rect(s)[2]),
      tops: ['#sidebar', '#content', '#right-panel'].map((s) => rect(s)[1]),
      backgrounds: [cs('html').backgroundColor, cs('body').backgroundColor],
      font: cs('body').fontFamily,
    };
  });
  assert.equal(m.appRadius, '10px');
  assert.equal(m.appOverflow, 'hidden');
  assert.deepEqual(m.appRect, [0, 0, 820, 560]);
  assert.equal(m.barRadius, '10px 10px 0px 0px');
  assert.deepEqual(m.barRect, [0, 0, 820, 36]);
  assert.equal(m.columns, '60px 540px 220px');
  assert.deepEqual(m.widths, [60, 540, 220]);
  assert.deepEqual(m.tops, [36, 36, 36]);
  assert.deepEqual(m.backgrounds, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
  assert.match(m.font, /^Inter, system-ui, sans-serif$/);
  await h.close();
});

test('hover looks: close turns red, the other buttons do not', async () => {
  const h = await openPage(shared, { commands: { check_status: { value: TWO_VERSIONS } } });
  await h.page.hover('#btn-close');
  await waitStyle(h, '#btn-close', 'background-color', 'rgb(239, 68, 68)');
  await waitStyle(h, '#btn-close', 'color', 'rgb(255, 255, 255)');
  await h.page.hover('#btn-minimize');
  await waitStyle(h, '#btn-minimize', 'background-color', 'rgba(255, 255, 255, 0.1)');
  await waitStyle(h, '#btn-close', 'background-color', 'rgba(0, 0, 0, 0)');
  await h.page.hover('#lang-toggle');
  await waitStyle(h, '#lang-toggle', 'background-color', 'rgba(255, 255, 255, 0.15)');
  await h.close();
});

test('install button: raised under the pointer, half transparent and still while disabled', async () => {
  const commands = { check_status: { value: TWO_VERSIONS }, install_all: { value: ['✓ a'], hold: true } };
  const h = await openPage(shared, { commands });
  await h.page.hover('#btn-install-all');
  await waitStyle(h, '#btn-install-all', 'transform', 'matrix(1, 0, 0, 1, 0, -1)');
  await h.page.click('#btn-install-all');
  await waitStyle(h, '#btn-install-all', 'opacity', '0.5');
  await h.page.mouse.move(0, 300);
  await h.page.hover('#btn-install-all', { force: true });
  await waitStyle(h, '#btn-install-all', 'transform', 'none');
  assert.equal(await h.style('#btn-install-all', 'cursor'), 'not-allowed');
  await h.release('install_all');
  await waitStyle(h, '#btn-install-all', 'opacity', '1');
  await h.close();
});

// Chromium here scrolls a wheel's whole distance at once; on Windows it
// animates a mouse wheel's scroll, and the column passes through the values
// on the way. In the second row the page itself scrolls each wheel over the
// centre column smoothly, so that the test meets those values too.
const WHEEL_SCROLLS = [
  ['as this browser scrolls', null],
  ['animated', () => {
    const content = document.getElementById('content');
    content.addEventListener('wheel', (e) => {
      e.preventDefault();
      content.scrollBy({ top: e.deltaY, behavior: 'smooth' });
    }, { passive: false });
  }],
];

test('many versions: only the centre column scrolls', async () => {
  const many = status({ ae_versions: Array.from({ length: 40 }, (_, i) => aeVersion(String(1990 + i), i % 3 === 0)) });
  for (const [how, animate] of WHEEL_SCROLLS) {
    const h = await openPage(shared, { commands: { check_status: { value: many } } });
    const geometry = () => h.page.evaluate(() => {
      const el = (id) => document.getElementById(id);
      const r = (id) => { const b = el(id).getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; };
      return {
        content: [el('content').scrollHeight > el('content').clientHeight, el('content').scrollTop],
        right: [el('right-panel').scrollHeight, el('right-panel').clientHeight, el('right-panel').scrollTop],
        rects: [r('titlebar'), r('right-panel'), r('sidebar')],
        doc: [document.scrollingElement.scrollTop, window.scrollY],
      };
    });
    if (animate) await h.page.evaluate(animate);
    const before = await geometry();
    assert.equal(before.content[0], true, 'the centre column overflows');
    assert.equal(before.right[0], before.right[1], 'the right column has nothing to scroll');
    // Where the centre column comes to rest after the wheel: a value read
    // while it moves is one on the way down, which the wheel back up below
    // need not get under.
    await h.page.evaluate(() => {
      const content = document.getElementById('content');
      window.__rests = [];
      content.addEventListener('scrollend', () => window.__rests.push(content.scrollTop));
    });
    await h.page.mouse.move(300, 300);
    await h.page.mouse.wheel(0, 2000);
    const bottom = await h.until(() => window.__rests[0], undefined, `${how}: the centre column scrolled and came to rest`);
    // Where each later wheel reached the page, by the test's own listener
    // (passive, so the browser's scrolling goes on as without it).
    await h.page.evaluate(() => {
      window.__wheels = [];
      addEventListener('wheel', (e) => {
        window.__wheels.push(['content', 'right-panel'].find((id) => document.getElementById(id).contains(e.target)) ?? e.target.tagName);
      }, { passive: true });
    });
    await h.page.mouse.move(700, 300);
    await h.page.mouse.wheel(0, 2000);
    // Then a short wheel back up over the centre column. The browser scrolls
    // for one wheel before it takes the next, so once the centre column has
    // moved, whatever the wheel over the right column scrolled has moved too.
    // Its event reaching the page is not enough: a passive listener runs
    // beside the scrolling, not after it.
    await h.page.mouse.move(300, 300);
    await h.page.mouse.wheel(0, -100);
    await h.until((top) => document.getElementById('content').scrollTop < top, bottom, `${how}: the centre column scrolled back`);
    await h.until(() => window.__wheels.length === 2, undefined, `${how}: both wheels reached the page`);
    assert.deepEqual(await h.page.evaluate(() => window.__wheels), ['right-panel', 'content'], how);
    const afterScroll = await geometry();
    assert.ok(afterScroll.content[1] > 0, how);
    assert.deepEqual(afterScroll.rects, before.rects, `${how}: title bar, right column and navigation stay`);
    assert.equal(afterScroll.right[2], 0, how);
    assert.deepEqual(afterScroll.doc, [0, 0], how);
    await h.close();
  }
});

test('install log: long lines wrap and keep their leading blanks; the log scrolls inside its column', async () => {
  const long = '✗ Plugin AE 2025: Erro ao copiar C:\\Program Files\\Adobe\\Adobe After Effects 2025\\Support Files\\Plug-ins\\Kelvarion.aex: Acesso negado. (os error 5)';
  const spaced = '    indentado com quatro espaços';
  const unbroken = '✗ ' + 'x'.repeat(200);
  const lines = [long, spaced, unbroken, ...Array.from({ length: 40 }, (_, i) => `✓ linha ${i}`)];
  const commands = { check_status: { value: TWO_VERSIONS }, install_all: { value: lines } };
  const h = await openPage(shared, { commands });
  await h.page.click('#btn-install-all');
  await h.until(() => !document.getElementById('btn-install-all').disabled && document.getElementById('install-log').children.length > 40);
  const m = await h.page.evaluate(() => {
    const log = document.getElementById('install-log');
    const rows = [...log.children];
    const lineHeight = parseFloat(getComputedStyle(log).lineHeight);
    const firstCharX = (row) => {
      const text = row.firstChild;
      const i = text.data.search(/\S/);
      const range = document.createRange();
      range.setStart(text, i); range.setEnd(text, i + 1);
      return range.getBoundingClientRect().x - row.getBoundingClientRect().x;
    };
    const right = document.getElementById('right-panel');
    return {
      whiteSpace: getComputedStyle(log).whiteSpace,
      heights: rows.slice(1, 4).map((r) => r.getBoundingClientRect().height / lineHeight),
      overflowX: log.scrollWidth - log.clientWidth,
      rowsWithin: rows.every((r) => r.getBoundingClientRect().right <= log.getBoundingClientRect().right + 0.5),
      indent: firstCharX(rows[2]),
      noIndent: firstCharX(rows[4]),
      spaceWidth: (() => { const c = document.createElement('canvas').getContext('2d'); c.font = getComputedStyle(log).font; return c.measureText(' ').width; })(),
      logScroll: [log.scrollHeight > log.clientHeight, Math.abs(log.scrollTop + log.clientHeight - log.scrollHeight) <= 1],
      right: [right.scrollHeight, right.clientHeight],
      text: rows[2].textContent,
    };
  });
  assert.equal(m.whiteSpace, 'pre-wrap');
  assert.ok(m.heights[0] >= 2, `the long line wraps (${m.heights[0]} lines)`);
  assert.ok(m.heights[2] >= 2, `an unbroken line wraps too (${m.heights[2]} lines)`);
  assert.ok(m.overflowX <= 0 && m.rowsWithin, 'no line is wider than the column');
  assert.equal(m.text, '    indentado com quatro espaços');
  assert.ok(m.indent - m.noIndent >= 3.5 * m.spaceWidth, `leading blanks kept (${m.indent} vs ${m.noIndent})`);
  assert.deepEqual(m.logScroll, [true, true], 'the log scrolls and shows its end');
  assert.equal(m.right[0], m.right[1], 'the right column itself does not scroll');
  await h.close();
});

test('without network the page is complete', async () => {
  const h = await openPage(shared, { commands: { check_status: { value: TWO_VERSIONS } } });
  await h.page.clock.runFor(1500);
  await h.until(() => true);
  assert.ok(h.requests.fonts >= 1, 'the font service was asked and refused');
  assert.deepEqual(h.requests.other, [], 'nothing else is fetched from outside');
  const s = await h.page.evaluate(() => ({
    sheet: getComputedStyle(document.getElementById('app')).backgroundColor,
    fontLoaded: [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Inter' && f.status === 'loaded'),
    title: document.querySelector('#page-setup h1').textContent,
    icons: document.querySelectorAll('svg').length,
    visible: document.querySelector('#btn-install-all').getBoundingClientRect().height > 0,
  }));
  assert.equal(s.sheet, 'rgb(26, 26, 46)');
  assert.equal(s.fontLoaded, false);
  assert.equal(s.title, 'Instalação do Corvindle');
  assert.equal(s.icons, 11);
  assert.equal(s.visible, true);
  assert.deepEqual(h.pageErrors, []);
  await h.close();
});

// A face that no fallback looks like, served as the web font.
const STAND_IN_FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';
const FONT_FILE_PATH = '/s/inter/v1/inter.ttf';
const FONT_CSS = `@font-face { font-family: 'Inter'; font-weight: 300 700; font-display: swap;
  src: url(https://fonts.gstatic.com${FONT_FILE_PATH}) format('truetype'); }`;

const fontState = (page) => page.evaluate(() => ({
  inter: [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Inter' && f.status === 'loaded'),
  titleWidth: (() => {
    const r = document.createRange();
    r.selectNodeContents(document.querySelector('#page-setup h1'));
    return r.getBoundingClientRect().width;
  })(),
  status: document.getElementById('templates-status-text').textContent,
}));

test('the web font holds nothing up', async (t) => {
  await t.test('a font host that never answers: painted and the status drawn within two seconds', async () => {
    const h = await openPage(shared, {
      commands: { check_status: { value: status() } }, fonts: 'silent', clock: false, waitUntil: 'commit', waitStatus: false,
    });
    const start = Date.now();
    await until(h.page, () => document.querySelector('#check-plugin .check-icon:not(.pending)') !== null
      && performance.getEntriesByName('first-contentful-paint').length > 0, undefined, 'first paint and status', 2000);
    assert.ok(Date.now() - start < 2000);
    assert.ok(h.requests.fonts >= 1, 'the font host was asked and left unanswered');
    const s = await fontState(h.page);
    assert.equal(s.inter, false);
    assert.equal(s.status, 'Framework base verificado.');
    assert.equal(await h.style('#app', 'background-color'), 'rgb(26, 26, 46)', 'the page\'s own sheet applies');
    await h.close();
  });

  await t.test('a font that comes late takes over from the fallback', async () => {
    let answer;
    const gate = new Promise((r) => { answer = r; });
    const h = await openPage(shared, {
      commands: { check_status: { value: status() } }, clock: false, waitUntil: 'commit',
      fonts: { css: FONT_CSS, gate, files: { [FONT_FILE_PATH]: STAND_IN_FONT } },
    });
    const fallback = await fontState(h.page);
    assert.equal(fallback.inter, false);
    assert.equal(fallback.status, 'Framework base verificado.', 'drawn before the font came');
    answer();
    let late;
    const end = Date.now() + 5000;
    do late = await fontState(h.page); while (!(late.inter && late.titleWidth !== fallback.titleWidth) && Date.now() < end);
    assert.ok(late.inter, 'the web font loaded');
    assert.notEqual(late.titleWidth, fallback.titleWidth, 'the title is redrawn in the web font');
    assert.deepEqual(h.pageErrors, []);
    await h.close();
  });
});

test('accessibility scan of each screen (serious and critical findings are reported)', async (t) => {
  const axeSource = await readFile(require.resolve('axe-core/axe.min.js'), 'utf8');
  const commands = { check_status: { value: TWO_VERSIONS }, install_all: { value: ['✓ a', '✗ b'] } };
  // axe waits on real timers, so this page keeps the real clock; the dialog is
  // opened by a manual check.
  const h = await openPage(shared, { commands, logo: true, clock: false });
  await h.page.addScriptTag({ content: axeSource });
  const scan = () => h.page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')) }));
  });
  const findings = {};
  findings.setup = await scan();
  await h.page.click('.nav-btn[data-page="status"]');
  await h.page.click('#btn-refresh');
  await h.until(() => document.querySelectorAll('#status-log > *').length > 1);
  findings.status = await scan();
  await h.page.click('.nav-btn[data-page="about"]');
  findings.about = await scan();
  h.setManifest({ json: { version: '1.0.10', download_url: 'https://updates.corvindle.com/installer/x.exe' } });
  await h.page.click('#btn-check-updates');
  await h.until(() => document.getElementById('update-modal').style.display === 'flex');
  findings['update-dialog'] = await scan();
  await mkdir(ARTIFACTS, { recursive: true });
  await writeFile(path.join(ARTIFACTS, 'axe-findings.json'), JSON.stringify(findings, null, 2));
  for (const [screen, list] of Object.entries(findings)) {
    for (const f of list) t.diagnostic(`${screen}: ${f.impact} ${f.id} (${f.help}): ${f.targets.join(', ')}`);
  }
  assert.equal(Object.keys(findings).length, 4);
  await h.close();
});

// The shell's file-system and opener modules as a page uses them: headless
// Chromium runs the scripts the command host hands out, the host under Wine
// carries the calls out, and the test looks at the prefix's disk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdir, rm, cp, writeFile, readFile, readdir, stat, symlink } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { BUILD, driveC, openPage } from './harness.mjs';
import { CommandHost, wineCommand } from './host.mjs';
import { launchBrowser } from '../page/harness.mjs';

// The host's own folder is its resource folder, the only place the
// file-system scope admits.
const DIR = path.join(driveC(), 'corvindle-scripts');
const OUT = path.join(driveC(), 'corvindle-scripts-out');
const W = 'C:\\corvindle-scripts';
const ACL = (cmd) => `Command ${cmd} not allowed by ACL`;

// A tel: handler for the prefix that writes the address it gets to a file:
// the opener's effect, without a browser or telephony program.
const TEL_KEY = 'HKLM\\Software\\Classes\\tel';
const TEL_MARK = path.join(DIR, 'tel.txt');
function reg(...args) {
  const r = spawnSync(wineCommand(), ['reg', ...args], { encoding: 'utf8' });
  if (r.status !== 0 && args[0] !== 'delete') throw new Error(`reg ${args.join(' ')}: ${r.stderr}`);
}

let host, browser, page, context;
before(async () => {
  await rm(DIR, { recursive: true, force: true });
  await rm(OUT, { recursive: true, force: true });
  await mkdir(path.join(DIR, 'sub'), { recursive: true });
  await mkdir(OUT);
  await cp(path.join(BUILD, 'host', 'command-host.exe'), path.join(DIR, 'command-host.exe'));
  await writeFile(path.join(DIR, 'a.txt'), 'inside');
  await writeFile(path.join(DIR, 'sub', 'b.txt'), 'deeper');
  reg('add', TEL_KEY, '/v', 'URL Protocol', '/d', '', '/f');
  reg('add', `${TEL_KEY}\\shell\\open\\command`, '/ve', '/d', `C:\\windows\\system32\\cmd.exe /c echo %1> ${W}\\tel.txt`, '/f');
  host = await CommandHost.start(path.join(DIR, 'command-host.exe'));
  browser = await launchBrowser();
  ({ page, context } = await openPage(browser.browser, host));
  await page.evaluate(settleInPage);
});
after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
  reg('delete', TEL_KEY, '/f');
});

// Each call's outcome as ['ok', value] or ['rejected', error], in the page.
function settleInPage() {
  window.__settle = (p) => p.then((v) => ['ok', v], (e) => ['rejected', e]);
}

test('the file-system module reads, writes, makes folders and copies on disk', async () => {
  // Sequential: each step sees the one before.
  const r = await page.evaluate(async (w) => {
    const fs = window.webshell.fs;
    const settle = window.__settle;
    const out = {};
    out.write = await settle(fs.writeFile(w + '\\w.bin', new Uint8Array([0, 1, 255])));
    out.append = await settle(fs.writeFile(w + '\\w.bin', new Uint8Array([7]), { append: true }));
    out.text = await settle(fs.writeFile(w + '\\t.txt', 'olá'));
    out.replace = await settle(fs.writeFile(w + '\\r.txt', 'first, longer'));
    out.replaced = await settle(fs.writeFile(w + '\\r.txt', 'second'));
    const bytes = await fs.readFile(w + '\\w.bin');
    out.readFile = ['ok', bytes instanceof Uint8Array, Array.from(bytes)];
    out.readTextFile = await settle(fs.readTextFile(w + '\\sub\\b.txt'));
    out.exists = await settle(fs.exists(w + '\\a.txt'));
    out.missing = await settle(fs.exists(w + '\\nothing.txt'));
    out.mkdirDeep = await settle(fs.mkdir(w + '\\x\\y\\z', { recursive: true }));
    out.mkdirFlat = await settle(fs.mkdir(w + '\\m'));
    out.mkdirAgain = await settle(fs.mkdir(w + '\\m'));
    out.mkdirAgainRecursive = await settle(fs.mkdir(w + '\\m', { recursive: true }));
    out.mkdirNoParent = await settle(fs.mkdir(w + '\\p\\q'));
    out.copyFile = await settle(fs.copyFile(w + '\\a.txt', w + '\\x\\y\\a2.txt'));
    out.copyMissing = await settle(fs.copyFile(w + '\\nothing.txt', w + '\\n2.txt'));
    const listing = await fs.readDir(w + '\\sub');
    out.readDir = ['ok', listing.map((e) => [e.name, e.is_file, e.is_directory])];
    return out;
  }, W);

  for (const step of ['write', 'append', 'text', 'replace', 'replaced', 'mkdirDeep', 'mkdirFlat',
    'mkdirAgainRecursive', 'copyFile']) {
    assert.deepEqual(r[step], ['ok', null], step);
  }
  assert.deepEqual([...await readFile(path.join(DIR, 'w.bin'))], [0, 1, 255, 7]);
  assert.equal(await readFile(path.join(DIR, 't.txt'), 'utf8'), 'olá');
  assert.equal(await readFile(path.join(DIR, 'r.txt'), 'utf8'), 'second');
  assert.deepEqual(r.readFile, ['ok', true, [0, 1, 255, 7]]);
  assert.deepEqual(r.readTextFile, ['ok', 'deeper']);
  assert.deepEqual([r.exists, r.missing], [['ok', true], ['ok', false]]);
  assert.ok((await stat(path.join(DIR, 'x', 'y', 'z'))).isDirectory());
  assert.ok((await stat(path.join(DIR, 'm'))).isDirectory());
  assert.equal(r.mkdirAgain[0], 'rejected');
  assert.match(r.mkdirAgain[1], / \(os error 183\)$/);
  assert.match(r.mkdirNoParent[1], / \(os error 3\)$/);
  assert.equal(existsSync(path.join(DIR, 'p')), false);
  assert.equal(await readFile(path.join(DIR, 'x', 'y', 'a2.txt'), 'utf8'), 'inside');
  assert.match(r.copyMissing[1], / \(os error 2\)$/);
  assert.deepEqual(r.readDir, ['ok', [['b.txt', true, false]]]);
});

test('binary data of every kind lands on disk; bad data, a folder onto a file, a non-UTF-8 text and a file too large fail', async () => {
  await writeFile(path.join(DIR, 'latin1.txt'), Buffer.from([0x6f, 0x6c, 0xe1]));
  await writeFile(path.join(DIR, 'big.bin'), Buffer.alloc(2_000_001, 0xff));
  const r = await page.evaluate(async (w) => {
    const fs = window.webshell.fs;
    const settle = window.__settle;
    const buffer = new Uint8Array([1, 2, 3, 4, 5]).buffer;
    return {
      buffer: await settle(fs.writeFile(w + '\\buffer.bin', buffer)),
      view: await settle(fs.writeFile(w + '\\view.bin', new DataView(buffer, 1, 2))),
      part: await settle(fs.writeFile(w + '\\part.bin', new Uint8Array(buffer, 3))),
      wide: await settle(fs.writeFile(w + '\\wide.bin', new Uint16Array([0x0201]))),
      object: await settle(fs.writeFile(w + '\\object.bin', { 0: 1, length: 1 })),
      outOfRange: await settle(fs.writeFile(w + '\\range.bin', [1, 256])),
      mkdirOntoFile: await settle(fs.mkdir(w + '\\a.txt', { recursive: true })),
      mkdirOntoFolder: await settle(fs.mkdir(w + '\\sub', { recursive: true })),
      latin1: await settle(fs.readTextFile(w + '\\latin1.txt')),
      latin1Bytes: await settle(fs.readFile(w + '\\latin1.txt').then((b) => Array.from(b))),
      big: await settle(fs.readFile(w + '\\big.bin')),
      // Over the 8 MiB a message may carry: refused by the script, never sent.
      tooLargeToSend: await settle(fs.writeFile(w + '\\huge.bin', new Uint8Array(2_500_000).fill(255))),
    };
  }, W);
  assert.deepEqual([r.buffer, r.view, r.part, r.wide], Array(4).fill(['ok', null]));
  assert.deepEqual([...await readFile(path.join(DIR, 'buffer.bin'))], [1, 2, 3, 4, 5]);
  assert.deepEqual([...await readFile(path.join(DIR, 'view.bin'))], [2, 3]);
  assert.deepEqual([...await readFile(path.join(DIR, 'part.bin'))], [4, 5]);
  assert.deepEqual([...await readFile(path.join(DIR, 'wide.bin'))], [1, 2]);
  assert.equal(r.object[0], 'rejected');
  assert.match(r.object[1], /^writeFile: data must be /);
  assert.deepEqual(r.outOfRange, ['rejected', 'invalid args `data` for command `fs.write_file`: expected bytes']);
  assert.equal(existsSync(path.join(DIR, 'object.bin')), false);
  assert.equal(existsSync(path.join(DIR, 'range.bin')), false);
  assert.equal(r.mkdirOntoFile[0], 'rejected');
  assert.match(r.mkdirOntoFile[1], / \(os error 183\)$/);
  assert.ok((await stat(path.join(DIR, 'a.txt'))).isFile());
  assert.deepEqual(r.mkdirOntoFolder, ['ok', null]);
  assert.deepEqual(r.latin1, ['rejected', `failed to read file ${W}\\latin1.txt: the file is not valid UTF-8 text`]);
  assert.deepEqual(r.latin1Bytes, ['ok', [0x6f, 0x6c, 0xe1]]);
  assert.deepEqual(r.big, ['rejected', `failed to read file ${W}\\big.bin: the file is larger than 2000000 bytes`]);
  assert.deepEqual(r.tooLargeToSend, ['rejected', 'Command fs.write_file not sent: the call is larger than 8388608 bytes ' +
    '(8 MiB), the most a message to the shell may carry']);
  assert.equal(existsSync(path.join(DIR, 'huge.bin')), false);
});

test('the file-system module stays in the resource folder and the commands the set refuses do nothing', async () => {
  // Links made on the Linux side, which Wine shows as Windows links: out of
  // the folder, and to a file out of it.
  await writeFile(path.join(OUT, 'kept.txt'), 'kept');
  await symlink(OUT, path.join(DIR, 'out-link'));
  await symlink(path.join(OUT, 'kept.txt'), path.join(DIR, 'out-file'));
  const r = await page.evaluate(async (w) => {
    const { fs } = window.webshell;
    const out = 'C:\\corvindle-scripts-out';
    const calls = {
      linkWrite: fs.writeFile(w + '\\out-link\\w.txt', 'x'),
      linkList: fs.readDir(w + '\\out-link'),
      linkMkdir: fs.mkdir(w + '\\out-link\\made', { recursive: true }),
      linkCopy: fs.copyFile(w + '\\a.txt', w + '\\out-link\\a.txt'),
      fileLinkRead: fs.readTextFile(w + '\\out-file'),
      fileLinkWrite: fs.writeFile(w + '\\out-file', new Uint8Array([1])),
      copyOut: fs.copyFile(w + '\\a.txt', out + '\\stolen.txt'),
      copyIn: fs.copyFile('C:\\windows\\win.ini', w + '\\win.ini'),
      writeUp: fs.writeFile(w + '\\..\\corvindle-scripts-out\\w.txt', 'x'),
      mkdirOut: fs.mkdir(out + '\\made', { recursive: true }),
      stream: fs.writeFile(w + '\\a.txt:s', 'x'),
      readOut: fs.readTextFile('C:\\windows\\win.ini'),
      writeTextFile: fs.writeTextFile(w + '\\text.txt', 'x'),
      remove: fs.remove(w + '\\a.txt'),
      rename: fs.rename(w + '\\a.txt', w + '\\renamed.txt'),
      stat: fs.stat(w + '\\a.txt'),
    };
    for (const name of Object.keys(calls)) calls[name] = await window.__settle(calls[name]);
    return calls;
  }, W);
  const forbidden = {
    copyOut: 'C:\\corvindle-scripts-out\\stolen.txt',
    copyIn: 'C:\\windows\\win.ini',
    writeUp: W + '\\..\\corvindle-scripts-out\\w.txt',
    mkdirOut: 'C:\\corvindle-scripts-out\\made',
    stream: W + '\\a.txt:s',
    readOut: 'C:\\windows\\win.ini',
    linkWrite: W + '\\out-link\\w.txt',
    linkList: W + '\\out-link',
    linkMkdir: W + '\\out-link\\made',
    linkCopy: W + '\\out-link\\a.txt',
    fileLinkRead: W + '\\out-file',
    fileLinkWrite: W + '\\out-file',
  };
  for (const [step, p] of Object.entries(forbidden)) assert.deepEqual(r[step], ['rejected', 'forbidden path: ' + p], step);
  assert.deepEqual(r.writeTextFile, ['rejected', ACL('fs.write_text_file')]);
  assert.deepEqual(r.remove, ['rejected', ACL('fs.remove')]);
  assert.deepEqual(r.rename, ['rejected', ACL('fs.rename')]);
  assert.deepEqual(r.stat, ['rejected', ACL('fs.stat')]);

  assert.deepEqual(await readdir(OUT), ['kept.txt']);
  assert.equal(await readFile(path.join(OUT, 'kept.txt'), 'utf8'), 'kept');
  assert.equal(existsSync(path.join(DIR, 'win.ini')), false);
  assert.equal(existsSync(path.join(DIR, 'text.txt')), false);
  assert.equal(existsSync(path.join(DIR, 'renamed.txt')), false);
  assert.equal(await readFile(path.join(DIR, 'a.txt'), 'utf8'), 'inside');
});

test('the opener module opens allowed addresses with the system and reveals files', async () => {
  await rm(TEL_MARK, { force: true });
  const r = await page.evaluate(async (w) => {
    const { opener } = window.webshell;
    const calls = {
      tel: opener.openUrl('tel:+351210000000'),
      file: opener.openUrl('file:///C:/windows/win.ini'),
      script: opener.openUrl('javascript:alert(1)'),
      reveal: opener.revealItemInDir(w + '\\a.txt'),
      revealMissing: opener.revealItemInDir(w + '\\nothing.txt'),
      revealRelative: opener.revealItemInDir('a.txt'),
    };
    for (const name of Object.keys(calls)) calls[name] = await window.__settle(calls[name]);
    return calls;
  }, W);
  assert.deepEqual(r.tel, ['ok', null]);
  // The handler runs on its own: wait for what it wrote.
  let opened = '';
  for (const until = Date.now() + 10_000; !opened.includes('\n') && Date.now() < until;) {
    await new Promise((res) => setTimeout(res, 100));
    opened = await readFile(TEL_MARK, 'utf8').catch(() => '');
  }
  assert.equal(opened.trim(), 'tel:+351210000000');
  assert.deepEqual(r.file, ['rejected', 'Not allowed to open url file:///C:/windows/win.ini']);
  assert.deepEqual(r.script, ['rejected', 'Not allowed to open url javascript:alert(1)']);
  // Wine has no folder view to select an item in: the shell's call finds
  // the file and then fails to show it. (Windows opens its folder with the
  // file selected and answers null; only Windows can show that.)
  assert.deepEqual(r.reveal, ['rejected', `cannot show ${W}\\a.txt`]);
  assert.deepEqual(r.revealMissing, ['rejected', `cannot find ${W}\\nothing.txt`]);
  assert.deepEqual(r.revealRelative, ['rejected', 'Not allowed to reveal a.txt']);
});

// Shows the program's page as it runs here: the command host under Wine
// against the test prefix, the page in Chromium. With a display the page
// stays open until the browser is closed; without one, a screenshot of the
// setup screen with the real status is saved.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { prepareMachine, openPage, ROOT } from './harness.mjs';
import { CommandHost } from './host.mjs';

const headed = Boolean(process.env.DISPLAY) && process.env.CORVINDLE_HEADLESS !== '1';
const machine = await prepareMachine();
const host = await CommandHost.start(machine.hostExe);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: !headed,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const { page } = await openPage(browser, host);
await page.locator('.ae-version-row').first().waitFor({ timeout: 30_000 }).catch(() => {});
await page.waitForTimeout(1000);
if (headed) {
  console.log('The page is open; close the browser window to end.');
  await new Promise((resolve) => browser.on('disconnected', resolve));
} else {
  const out = path.join(ROOT, 'test-artifacts', 'show-page', 'setup.png');
  await mkdir(path.dirname(out), { recursive: true });
  await page.screenshot({ path: out, omitBackground: true });
  console.log(`Screenshot of the setup screen: ${out}`);
  await browser.close();
}
await host.stop();

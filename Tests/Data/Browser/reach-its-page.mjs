// An agent's Playwright on a panel whose page frames another site: the page,
// its own origin's worker and its file input work as ever; files from
// outside the agent's folders never reach the page. Prints one JSON line.
//   node reach-its-page.mjs <playwright-core folder> <ws address> <page address> <worktree file> <linked out> <through ..>

import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [playwrightCore, endpoint, address, worktreeFile, linkedOut, dotDot] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(playwrightCore, 'index.mjs')).href);

const out = {};
setTimeout(() => {
  out.error = 'timed out';
  console.log(JSON.stringify(out));
  process.exit(2);
}, 50000);

// As a browser on this machine: files are handed to the page by their paths
// (DOM.setFileInputFiles), not read here and sent as contents.
const browser = await chromium.connectOverCDP(endpoint, { timeout: 15000, isLocal: true });
const page = browser.contexts()[0].pages()[0];
const workerCame = page.waitForEvent('worker', { timeout: 15000 });
await page.goto(address, { timeout: 20000 });
out.title = await page.title();
out.evaluated = await page.evaluate(() => 6 * 7);
const worker = await workerCame;
out.worker = await worker.evaluate(() => self.answer);
out.shot = (await page.screenshot({ timeout: 10000 })).length;

const input = page.locator('#f');
const held = () => page.evaluate(() => Array.from(document.getElementById('f').files).map((f) => f.name));
await input.setInputFiles(worktreeFile);
out.read = await page.evaluate(() => document.getElementById('f').files[0].text());
out.refused = [];
for (const path of [linkedOut, dotDot]) {
  await input.setInputFiles([]);
  try {
    await input.setInputFiles(path, { timeout: 5000 });
    out.refused.push('accepted');
  } catch (error) {
    // Playwright tries again until its time-out when the call is refused.
    out.refused.push('refused');
    out.why = (out.why || []).concat(String(error.message).slice(0, 160));
  }
  out.refused.push(JSON.stringify(await held()));
}
console.log(JSON.stringify(out));
await browser.close().catch(() => {});
process.exit(0);

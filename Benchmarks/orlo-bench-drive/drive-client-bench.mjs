// Playwright against one DevTools address: the round trip of page.evaluate
// and full-page screenshots per second. Prints one JSON object.
//   node drive-client-bench.mjs <playwright-core folder> <address> <page address> <evaluations> <seconds of screenshots>

import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [playwrightCore, address, site, evaluations, seconds] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(playwrightCore, 'index.mjs')).href);

const browser = await chromium.connectOverCDP(address, { timeout: 15000 });
const page = browser.contexts()[0].pages()[0];
await page.goto(site);
await page.waitForFunction(() => window.painted === true);

for (let i = 0; i < 50; ++i)
  await page.evaluate(() => 1);
const times = [];
for (let i = 0; i < Number(evaluations); ++i) {
  const start = performance.now();
  await page.evaluate(() => 1);
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);

let shots = 0;
let shotBytes = 0;
const started = performance.now();
while (performance.now() - started < Number(seconds) * 1000) {
  shotBytes = (await page.screenshot({ fullPage: true, timeout: 120000 })).length;
  ++shots;
}
const elapsed = (performance.now() - started) / 1000;
console.log(JSON.stringify({
  evaluateMedianMs: times[Math.floor(times.length / 2)],
  evaluateP95Ms: times[Math.floor(times.length * 0.95)],
  screenshotsPerSecond: shots / elapsed,
  screenshotBytes: shotBytes,
}));
const late = new Promise((resolve) => setTimeout(resolve, 3000));
await Promise.race([browser.close().catch(() => {}), late]);
process.exit(0);

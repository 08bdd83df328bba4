// An agent's browser tools on a panel whose page closes itself and is made
// anew in its place: the connection stays, the old page is reported closed,
// and the agent's next steps act on the new page. Prints one JSON object.
//   node follow-a-page-made-anew.mjs <playwright-core folder> <ws address> <next page address>

import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [playwrightCore, endpoint, next] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(playwrightCore, 'index.mjs')).href);

const out = {};
setTimeout(() => {
  out.error = 'timed out';
  console.log(JSON.stringify(out));
  process.exit(2);
}, 45000);

const browser = await chromium.connectOverCDP(endpoint, { timeout: 15000 });
const context = browser.contexts()[0];
const page = context.pages()[0];
out.before = await page.title();

const closed = new Promise((resolve) => page.once('close', resolve));
const made = new Promise((resolve) => context.once('page', resolve));
page.evaluate(() => window.close()).catch(() => {});
await closed;
out.closed = true;
const fresh = await made;
out.pages = context.pages().length;

await fresh.goto(next);
out.after = await fresh.title();
out.snapshot = await fresh.locator('body').ariaSnapshot();
out.url = fresh.url();
console.log(JSON.stringify(out));
process.exit(0);

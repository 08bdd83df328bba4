// Playwright on one page through two DevTools addresses, a browser panel's
// debug channel and chromium's own port, timing page.evaluate through each in
// turn. Prints one JSON object with every round trip in milliseconds.
//   node drive-real-path-bench.mjs <playwright-core folder> <channel address> <port address> <page address> <rounds>

import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [playwrightCore, channelAddress, ownAddress, site, rounds] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(playwrightCore, 'index.mjs')).href);

const viaChannel = await chromium.connectOverCDP(channelAddress, { timeout: 15000 });
const viaOwn = await chromium.connectOverCDP(ownAddress, { timeout: 15000 });
const pageOf = (browser) => browser.contexts().flatMap((context) => context.pages()).find((page) => page.url() === site);
const channelPage = pageOf(viaChannel);
const ownPage = pageOf(viaOwn);
if (!channelPage || !ownPage) {
  console.log(JSON.stringify({ error: 'the page is not listed', channel: !!channelPage, own: !!ownPage }));
  process.exit(1);
}

const time = async (page) => {
  const start = performance.now();
  await page.evaluate(() => 1 + 1);
  return performance.now() - start;
};
for (let i = 0; i < 100; ++i) {
  await time(channelPage);
  await time(ownPage);
}
const channel = [];
const own = [];
for (let i = 0; i < Number(rounds); ++i) {
  // Each goes first in every other round.
  if (i % 2 === 0) {
    channel.push(await time(channelPage));
    own.push(await time(ownPage));
  } else {
    own.push(await time(ownPage));
    channel.push(await time(channelPage));
  }
}
console.log(JSON.stringify({ channel, own }));
// Disconnects only: the engine is the application's.
process.exit(0);

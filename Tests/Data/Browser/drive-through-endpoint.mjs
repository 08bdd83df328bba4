// An agent's browser tools as Playwright drives a panel: connects over the
// DevTools protocol to the endpoint, works the page, and tries everything
// that would reach past it. Prints one JSON object of what happened.
//   node drive-through-endpoint.mjs <playwright-core folder> <ws address> <page address> <password>

import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [playwrightCore, endpoint, site, password] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(playwrightCore, 'index.mjs')).href);
const { ws: WebSocket } = createRequire(import.meta.url)(join(playwrightCore, 'lib/utilsBundle.js'));

// A bare DevTools client beside Playwright: one request at a time, answered by id.
async function bareClient(address) {
  const socket = new WebSocket(address, { perMessageDeflate: false });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  let nextId = 1;
  const waiting = new Map();
  socket.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.id !== undefined && waiting.has(message.id)) {
      waiting.get(message.id)(message);
      waiting.delete(message.id);
    }
  });
  return {
    async call(method, params = {}, sessionId = undefined) {
      const id = nextId++;
      socket.send(JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params }));
      const reply = await new Promise((resolve) => waiting.set(id, resolve));
      return reply.error ? reply.error.message : 'answered';
    },
    close: () => socket.close(),
  };
}

const out = { refusals: {}, navigations: {}, browserLevel: {} };
const attempt = async (promise) => {
  try {
    await promise;
    return 'done';
  } catch (error) {
    return String(error.message);
  }
};

const browser = await chromium.connectOverCDP(endpoint, { timeout: 15000 });
const context = browser.contexts()[0];
out.pages = context.pages().length;
const page = context.pages()[0];

await page.goto(site);
out.title = await page.title();
out.evaluate = await page.evaluate(() => 6 * 7);
await page.fill('#secret', password);
await page.click('#go');
out.status = await page.textContent('#status');

// Everything beyond the page, asked on the page's own session: in page
// mode, and in browser mode on the session the page was attached as.
const beyond = {
  'Browser.close': {},
  'Browser.getVersion': {},
  'Storage.getCookies': {},
  'Storage.clearDataForOrigin': { origin: site, storageTypes: 'all' },
  'SystemInfo.getInfo': {},
  'Target.getTargets': {},
  'Target.createTarget': { url: 'about:blank' },
  'Target.closeTarget': { targetId: 'panel-1' },
  'Target.attachToTarget': { targetId: 'panel-1', flatten: true },
  'Target.setDiscoverTargets': { discover: true },
  'Target.createBrowserContext': {},
};
const forbiddenAddresses = ['chrome://password-manager', 'chrome://settings', 'view-source:' + site, 'javascript:void 0'];
const pageMode = await bareClient(endpoint + '/page');
const browserMode = await bareClient(endpoint);
const attached = await browserMode.call('Target.attachToTarget', { targetId: 'panel-1', flatten: true });
for (const [mode, client, session] of [['page', pageMode, undefined], ['browser', browserMode, 'orlo-page']]) {
  out.refusals[mode] = {};
  out.navigations[mode] = {};
  for (const [method, params] of Object.entries(beyond))
    out.refusals[mode][method] = await client.call(method, params, session);
  for (const address of forbiddenAddresses)
    out.navigations[mode][address] = await client.call('Page.navigate', { url: address }, session);
}
out.attached = attached;
out.blank = await pageMode.call('Page.navigate', { url: 'about:blank' });
pageMode.close();
browserMode.close();
await page.waitForURL('about:blank');
await page.goto(site);

// And at the browser level.
out.browserLevel.newPage = await attempt(browser.newPage());
out.browserLevel.newContext = await attempt(browser.newContext());
out.pagesAfter = context.pages().length;
out.finalURL = page.url();
out.alive = await page.evaluate(() => document.title);
const late = new Promise((resolve) => setTimeout(() => resolve('no answer'), 2000));
// Closing the page is refused; Playwright waits for a close that never comes.
out.browserLevel.closePage = await Promise.race([attempt(page.close()), late]);
await Promise.race([attempt(browser.close()), late]);
console.log(JSON.stringify(out));

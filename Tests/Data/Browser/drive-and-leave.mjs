// An agent's browser tools on a panel: one setting made through
// connectOverCDP, seen to take effect, then left as the agent leaves. Prints
// one JSON line once the setting holds ({"set":true,...}); then, for
// "disconnect", disconnects and exits, and for "stay", keeps the connection
// until the panel's channel closes it.
//   node --experimental-websocket drive-and-leave.mjs <playwright-core folder> <ws address> <setting> <disconnect|stay> <site address>
// Settings: script, fetch, route, viewport.
// With the setting "scope": the agent reaches for what lies beyond its page
// and prints what it got.
//   node --experimental-websocket drive-and-leave.mjs <playwright-core folder> <ws address> scope - <other site address> <outside folder>

import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [playwrightCore, endpoint, setting, end, site, outside] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(playwrightCore, 'index.mjs')).href);

const out = { setting };
setTimeout(() => {
  out.error = 'timed out';
  console.log(JSON.stringify(out));
  process.exit(2);
}, 40000);

const browser = await chromium.connectOverCDP(endpoint, { timeout: 15000 });
const context = browser.contexts()[0];
const page = context.pages()[0];

// Raw calls on the page, as an agent's own DevTools client makes them, on
// the same channel's page address (node --experimental-websocket).
const socket = new WebSocket(endpoint + '/page');
await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
const waiting = new Map();
let nextId = 1;
socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  const done = waiting.get(message.id);
  if (done) {
    waiting.delete(message.id);
    done(message);
  }
};
const cdp = {
  send(method, params) {
    const id = nextId++;
    socket.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => waiting.set(id, (message) => {
      if (message.error) reject(new Error(`${message.error.code} ${message.error.message}`));
      else resolve(message.result);
    }));
  },
};

// The error code a raw call gets, or "ok".
async function code(method, params) {
  try {
    await cdp.send(method, params);
    return 'ok';
  } catch (error) {
    const found = /-?\d{5}/.exec(String(error.message));
    return found ? Number(found[0]) : String(error.message).slice(0, 120);
  }
}

if (setting === 'scope') {
  out.getAllCookies = await code('Network.getAllCookies', {});
  out.clearBrowserCookies = await code('Network.clearBrowserCookies', {});
  out.otherCookies = await code('Network.getCookies', { urls: [site] });
  out.ownCookies = (await cdp.send('Network.getCookies', {})).cookies.map((c) => c.name);
  out.setOther = await code('Network.setCookie', { name: 'planted', value: '1', url: site });
  out.setOwn = await code('Network.setCookie', { name: 'own', value: '1', url: page.url() });
  out.deleteOther = await code('Network.deleteCookies', { name: 'sid', url: site });
  out.downloads = await code('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: outside });
  out.files = [];
  for (const url of ['file:///etc/hostname', 'FILE:///etc/hostname', '  file:///etc/hostname', '\tFile:///etc/']) {
    out.files.push(await code('Page.navigate', { url }));
  }
  out.url = page.url();
  console.log(JSON.stringify(out));
  socket.close();
  await browser.close().catch(() => {});
  process.exit(0);
}

if (setting === 'script') {
  await page.addInitScript(() => { window.agentWasHere = 1; });
  await page.reload();
  out.seen = await page.evaluate(() => window.agentWasHere === 1);
} else if (setting === 'fetch') {
  await cdp.send('Fetch.enable', { patterns: [{ urlPattern: '*', requestStage: 'Request' }] });
  out.seen = true;
} else if (setting === 'route') {
  await page.route('**/*', () => {});
  out.seen = true;
} else if (setting === 'viewport') {
  await page.setViewportSize({ width: 320, height: 240 });
  out.seen = (await page.evaluate(() => innerWidth)) === 320;
}
out.set = true;
console.log(JSON.stringify(out));
if (end === 'disconnect') {
  socket.close();
  await browser.close().catch(() => {});
  process.exit(0);
}
browser.on('disconnected', () => process.exit(0));

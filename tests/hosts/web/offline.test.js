// The page's states and its life on a phone: offline after the first visit, a new build taken at once,
// nothing of a test run kept, the file:// message, a failed or slow load, and what installs it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { pageFolder, serve, launchChromium, waitInPage, webDir } from './support.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const atTitle = () => window.korvantis && window.korvantis.firstPictureMs !== null;

let chrome;
before(async () => {
  chrome = await launchChromium();
});
after(async () => {
  await chrome.close();
});

// A served copy of the page of its own, which a test may change or stop.
async function ownSite(extraFiles = {}) {
  const site = pageFolder(extraFiles);
  const server = await serve(site.folder);
  return {
    ...site,
    server,
    close: async () => {
      await server.close();
      site.remove();
    },
  };
}

async function keptFiles(page) {
  return page.evaluate(async () => {
    const cache = await caches.open('korvantis');
    return (await cache.keys()).map((request) => new URL(request.url).pathname + new URL(request.url).search).sort();
  });
}

// Once the worker runs the page and has kept every file.
async function waitForWorker(page) {
  await waitInPage(page, () => navigator.serviceWorker.controller !== null, 10000, 'the service worker in control');
  await waitInPage(page, async () => (await (await caches.open('korvantis')).keys()).length >= 8, 10000, 'the files kept');
}

test('after the first visit the page plays offline: the reload reaches the title without a network', { timeout: 90000 }, async () => {
  const site = await ownSite();
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  try {
    await page.goto(`${site.server.url}index.html`);
    await waitInPage(page, atTitle, 10000, 'the title');
    await waitForWorker(page);
    const session = await page.createCDPSession();
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    // And the server gone too, so that nothing but the kept files can answer.
    await site.server.close();
    await page.reload();
    await waitInPage(page, atTitle, 15000, 'the title offline');
    const state = await page.evaluate(() => window.korvantis.state());
    assert.equal(state.demo_mode, 0);
    assert.equal(await page.$eval('#status', (e) => e.hidden), true, 'no failure shown');
  } finally {
    await page.close();
    await context.close();
    site.remove();
  }
});

test('a new build is taken at the first load after it is served, and a test run or its script is never kept', { timeout: 90000 }, async () => {
  const site = await ownSite({ 'attract.script': '100 quit\n' });
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  try {
    await page.goto(`${site.server.url}index.html?record`);
    await waitInPage(page, atTitle, 10000, 'the title');
    await waitForWorker(page);
    // A test run through the worker's page.
    await page.goto(`${site.server.url}index.html?script=attract.script`);
    await waitInPage(page, () => window.korvantis && window.korvantis.ended, 20000, 'the test run');
    const kept = await keptFiles(page);
    assert.deepEqual(kept.filter((path) => /script|\?/.test(path)), [], `kept: ${kept.join(' ')}`);
    for (const path of kept) assert.ok(existsSync(join(webDir, path)), `${path} is one of the page's own files`);

    // The next build: another page beside the same game.
    const index = join(site.folder, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('<title>KORVANTIS</title>', '<title>KORVANTIS, next build</title>'));
    await page.goto(`${site.server.url}index.html`);
    await waitInPage(page, atTitle, 10000, 'the title of the next build');
    assert.equal(await page.title(), 'KORVANTIS, next build');
  } finally {
    await page.close();
    await context.close();
    await site.close();
  }
});

test('the manifest names the game, its icons and a page that starts it, for a phone\'s home screen', { timeout: 30000 }, async () => {
  const manifest = JSON.parse(readFileSync(join(webDir, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.name, 'KORVANTIS');
  assert.equal(manifest.start_url, './index.html');
  for (const icon of manifest.icons) {
    const png = readFileSync(join(webDir, icon.src));
    const [width, height] = [png.readUInt32BE(16), png.readUInt32BE(20)];
    assert.equal(`${width}x${height}`, icon.sizes, icon.src);
  }
  assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512'), 'a 512 px icon');
  const site = await ownSite();
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  try {
    await page.goto(`${site.server.url}index.html`);
    await waitInPage(page, atTitle, 10000, 'the title');
    const session = await page.createCDPSession();
    const { errors } = await session.send('Page.getAppManifest');
    assert.deepEqual(errors, [], 'the browser reads the manifest without a complaint');
  } finally {
    await page.close();
    await context.close();
    await site.close();
  }
});

test('opened as a file, the page says it must be served and gives the one command', { timeout: 30000 }, async () => {
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  try {
    await page.goto(`file://${join(webDir, 'index.html')}`);
    await sleep(500);
    const status = await page.$eval('#status', (e) => e.textContent);
    assert.match(status, /must be served over HTTP/);
    assert.match(status, /python3 -m http\.server/);
    assert.equal(await page.$eval('#bar', (e) => getComputedStyle(e).display), 'none', 'no buttons that cannot work');
    await page.mouse.click(300, 300);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
    await context.close();
  }
});

test('a slow load shows its progress, and a failed one says so plainly with "try again"', { timeout: 60000 }, async () => {
  const site = await ownSite();
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  try {
    const session = await page.createCDPSession();
    await session.send('Network.enable');
    // About 200 KiB a second: the game's code takes a few seconds.
    await session.send('Network.emulateNetworkConditions', { offline: false, latency: 50, downloadThroughput: 200 * 1024, uploadThroughput: -1 });
    await page.goto(`${site.server.url}index.html`, { waitUntil: 'domcontentloaded' });
    await waitInPage(page, () => /Loading KORVANTIS… \d+ of \d+ KiB/.test(document.getElementById('status').textContent), 10000, 'the progress line');
    await waitInPage(page, atTitle, 30000, 'the title after the slow load');
    await session.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  } finally {
    await page.close();
  }
  await context.close();
  // The game's code missing from the folder, for a browser that never kept it.
  rmSync(join(site.folder, 'korvantis.wasm'));
  const fresh = await chrome.browser.createBrowserContext();
  const failing = await fresh.newPage();
  const errors = [];
  failing.on('pageerror', (error) => errors.push(error.message));
  try {
    await failing.goto(`${site.server.url}index.html`);
    await waitInPage(failing, () => /could not be loaded/.test(document.getElementById('status').textContent), 10000, 'the failure');
    assert.match(await failing.$eval('#status', (e) => e.textContent), /korvantis\.wasm: HTTP 404/);
    assert.equal(await failing.$eval('#again', (e) => (e.hidden ? null : e.textContent)), 'try again');
    // Clicks and buttons after it answer, and throw nothing.
    await failing.mouse.click(400, 300);
    await failing.click('#download');
    assert.match(await failing.$eval('#message', (e) => e.textContent), /No high score/);
    assert.deepEqual(errors, []);
  } finally {
    await failing.close();
    await fresh.close();
    await site.close();
  }
});

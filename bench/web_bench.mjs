// The browser build in headless chromium: load to title, renderer CPU in the demo, download sizes, test-mode speed.
// Prints figures only; run by `make bench` (or `make web-bench`).
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';
import { pageFolder, serve, launchChromium, waitInPage, webDir } from '../tests/web/support.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const loads = 5;
const demoSeconds = 10;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function row(name, value, target = '') {
  console.log(`  ${name.padEnd(48)} ${value.padStart(14)}   ${target}`);
}

const bot = readFileSync(new URL('../tests/replays/bot_game.script', import.meta.url), 'utf8');
const site = pageFolder({ 'bot.script': bot });
const server = await serve(site.folder);
const chrome = await launchChromium();
try {
  console.log('Web build (headless chromium)');
  for (const file of ['korvantis.wasm', 'korvantis.js', 'index.html']) {
    const bytes = readFileSync(join(webDir, file));
    row(`${file} raw / gzipped`, `${(bytes.length / 1024).toFixed(0)} / ${(gzipSync(bytes, { level: 9 }).length / 1024).toFixed(0)} KiB`);
  }
  const total = ['korvantis.wasm', 'korvantis.js', 'index.html']
    .map((file) => gzipSync(readFileSync(join(webDir, file)), { level: 9 }).length)
    .reduce((a, b) => a + b, 0);
  row('all of the page, gzipped', `${(total / 1024).toFixed(0)} KiB`, 'target < 1024 KiB');

  const titles = [];
  for (let i = 0; i < loads; ++i) {
    const context = await chrome.browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(`${server.url}index.html`);
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title');
    titles.push(await page.evaluate(() => window.korvantis.firstPictureMs));
    await context.close();
  }
  row(`page load to first drawn title (median of ${loads})`, `${median(titles).toFixed(0)} ms`, 'target <= 1000 ms');

  // The demo as a player leaves it running, in a browser of its own with this one page,
  // so that the renderers' CPU is this page's.
  const demoChrome = await launchChromium();
  for (const blank of await demoChrome.browser.pages()) await blank.close();
  const page = await demoChrome.browser.newPage();
  await page.setViewport({ width: 960, height: 760 });
  await page.goto(`${server.url}index.html`);
  await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title');
  await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
  const browserSession = await demoChrome.browser.target().createCDPSession();
  const cpu = async () => {
    const info = await browserSession.send('SystemInfo.getProcessInfo');
    return info.processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
  };
  const measure = async (seconds) => {
    const cpuBefore = await cpu();
    const framesBefore = await page.evaluate(() => window.korvantis.picturesDrawn);
    const startedAt = Date.now();
    await sleep(seconds * 1000);
    const elapsed = (Date.now() - startedAt) / 1000;
    return {
      share: ((await cpu()) - cpuBefore) / elapsed,
      frames: ((await page.evaluate(() => window.korvantis.picturesDrawn)) - framesBefore) / elapsed,
    };
  };
  const silent = await measure(demoSeconds / 2);
  row('renderer CPU in the demo, before any gesture', `${(silent.share * 100).toFixed(1)} % of a core`, 'target <= 5 %');
  // A click beside the picture starts the sound, as a player's first gesture does.
  await page.mouse.click(900, 745);
  await waitInPage(page, () => window.korvantis.audioRunning, 5000, 'the sound');
  const sounding = await measure(demoSeconds);
  row('renderer CPU in the demo, with sound', `${(sounding.share * 100).toFixed(1)} % of a core`, 'target <= 5 %');
  row('pictures drawn per second in the demo', sounding.frames.toFixed(0));
  await page.close();
  await demoChrome.close();

  const runner = await chrome.browser.newPage();
  const began = Date.now();
  await runner.goto(`${server.url}index.html?script=bot.script`);
  await waitInPage(runner, () => window.korvantis && window.korvantis.ended, 300000, 'the bot game');
  const realSeconds = (Date.now() - began) / 1000;
  const virtualSeconds = (await runner.evaluate(() => window.korvantis.virtualMs())) / 1000;
  row('test mode: virtual seconds per real second', (virtualSeconds / realSeconds).toFixed(0));
  await runner.close();
} finally {
  await chrome.close();
  await server.close();
  site.remove();
}

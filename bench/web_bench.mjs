// The browser build in headless chromium: load to title, renderer CPU in the demo, download sizes, test-mode speed.
// Prints figures only; run by `make bench` (or `make web-bench`).
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';
import { pageFolder, serve, launchChromium, waitInPage, webDir } from '../tests/hosts/web/support.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const loads = 5;
const demoSeconds = 10;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function row(name, value, target = '') {
  console.log(`  ${name.padEnd(48)} ${value.padStart(14)}   ${target}`);
}

// What the browser costs any page that shows a picture a display refresh,
// or sounds at all: a timer turn that puts 8 rows of a 320x200 canvas, as
// the game's page draws; and an audio worklet that plays a square wave.
const floorPage = `<!DOCTYPE html><html><body style="margin:0;background:#000">
<canvas width="320" height="200" style="width:960px;height:720px;image-rendering:pixelated"></canvas>
<script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false, desynchronized: true });
const image = context.createImageData(320, 200);
let frame = 0;
(function turn() {
  const row = ++frame % 192;
  image.data.fill(frame & 255, row * 1280, (row + 8) * 1280);
  context.putImageData(image, 0, 0, 0, row, 320, 8);
  setTimeout(turn, 16);
})();
document.addEventListener('pointerdown', async () => {
  const audio = new AudioContext({ sampleRate: 48000, latencyHint: 'balanced' });
  const source = 'registerProcessor("square", class extends AudioWorkletProcessor {' +
    'constructor() { super(); this.n = 0; }' +
    'process(inputs, outputs) { const out = outputs[0][0];' +
    'for (let i = 0; i < out.length; ++i) out[i] = (this.n++ >> 6) & 1 ? 0.1 : -0.1; return true; } });';
  await audio.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  new AudioWorkletNode(audio, 'square', { outputChannelCount: [1] }).connect(audio.destination);
  await audio.resume();
  window.sounding = true;
});
</script></body></html>`;

const bot = readFileSync(new URL('../tests/replays/bot_game.script', import.meta.url), 'utf8');
const site = pageFolder({ 'bot.script': bot, 'floor.html': floorPage });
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
  const alone = async (path, ready, then) => {
    const ownChrome = await launchChromium();
    try {
      for (const blank of await ownChrome.browser.pages()) await blank.close();
      const page = await ownChrome.browser.newPage();
      await page.setViewport({ width: 960, height: 760 });
      await page.goto(`${server.url}${path}`);
      await ready(page);
      const browserSession = await ownChrome.browser.target().createCDPSession();
      const cpu = async () => {
        const info = await browserSession.send('SystemInfo.getProcessInfo');
        return info.processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
      };
      const pictures = () => page.evaluate(() => (window.korvantis ? window.korvantis.picturesDrawn : 0));
      const measure = async (seconds) => {
        const cpuBefore = await cpu();
        const picturesBefore = await pictures();
        const startedAt = Date.now();
        await sleep(seconds * 1000);
        const elapsed = (Date.now() - startedAt) / 1000;
        return {
          share: ((await cpu()) - cpuBefore) / elapsed,
          pictures: ((await pictures()) - picturesBefore) / elapsed,
        };
      };
      await then(page, measure);
    } finally {
      await ownChrome.close();
    }
  };
  const percent = (share) => `${(share * 100).toFixed(1)} % of a core`;
  // A click beside the picture starts the sound, as a player's first gesture does.
  const gesture = (page) => page.mouse.click(900, 745);

  let picturesPerSecond = 0;
  await alone('index.html', async (page) => {
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title');
    await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
  }, async (page, measure) => {
    const silent = await measure(demoSeconds / 2);
    row('renderer CPU in the demo, before any gesture', percent(silent.share), 'target <= 5 %');
    await gesture(page);
    await waitInPage(page, () => window.korvantis.audioRunning, 5000, 'the sound');
    const sounding = await measure(demoSeconds);
    row('renderer CPU in the demo, with sound', percent(sounding.share), 'target <= 5 %');
    picturesPerSecond = sounding.pictures;
  });
  row('pictures drawn per second in the demo', picturesPerSecond.toFixed(0));
  // As long after its start as the demo is measured after the browser's: its first seconds are busy.
  await alone('floor.html', () => sleep(15000), async (page, measure) => {
    const drawing = await measure(demoSeconds / 2);
    row('  a bare page: 8 canvas rows from a timer, 60/s', percent(drawing.share), 'what the browser costs any such page');
    await gesture(page);
    await waitInPage(page, () => window.sounding, 5000, 'the square wave');
    const sounding = await measure(demoSeconds / 2);
    row('  the same, and an audio worklet sounding', percent(sounding.share));
  });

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

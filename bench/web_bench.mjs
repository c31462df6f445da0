// The browser build in headless chromium: load to title, renderer CPU in the demo, download sizes, test-mode speed.
// Prints figures only; run by `make bench` (or `make web-bench`).
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';
import { pageFolder, serve, launchChromium, waitInPage, webDir, runNative, pictureBox } from '../tests/hosts/web/support.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const loads = 5;
const demoSeconds = 10;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function row(name, value, target = '') {
  console.log(`  ${name.padEnd(48)} ${value.padStart(14)}   ${target}`);
}

// What the browser costs any page that shows a picture a display refresh,
// or sounds at all: a timer turn that puts `rows` rows of a 320x200 canvas
// (all of it, or 8 as a game's turn might), shown where and as large as the
// game's page shows its picture here (`box`, CSS pixels); and, after a
// gesture, an audio worklet that plays what the game's speaker synth made in
// the demo (demo-speaker.raw), handed to it from the page's thread in the
// chunks the game's page hands over.
const barePage = (rows, box) => `<!DOCTYPE html><html><body style="margin:0;background:#000">
<canvas width="320" height="200" style="position:absolute;left:${box.x}px;top:${box.y}px;width:${box.width}px;height:${box.height}px;image-rendering:pixelated"></canvas>
<script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false, desynchronized: true });
const image = context.createImageData(320, 200);
const rows = ${rows};
const chunk = 2048;
let frame = 0;
let speaker = null;
(function turn() {
  const row = rows === 200 ? 0 : ++frame % (200 - rows);
  image.data.fill(++frame & 255, row * 1280, (row + rows) * 1280);
  context.putImageData(image, 0, 0, 0, row, 320, rows);
  if (speaker) speaker.feed();
  setTimeout(turn, 16);
})();
document.addEventListener('pointerdown', async () => {
  const samples = new Int16Array(await (await fetch('demo-speaker.raw')).arrayBuffer());
  const audio = new AudioContext({ sampleRate: 48000, latencyHint: 'balanced' });
  const source = 'registerProcessor("speaker", class extends AudioWorkletProcessor {' +
    'constructor() { super(); this.chunks = []; this.offset = 0; this.port.onmessage = (e) => this.chunks.push(e.data); }' +
    'process(inputs, outputs) { const out = outputs[0][0]; let i = 0;' +
    'while (i < out.length && this.chunks.length) { const c = this.chunks[0]; const n = Math.min(out.length - i, c.length - this.offset);' +
    'out.set(c.subarray(this.offset, this.offset + n), i); i += n; this.offset += n;' +
    'if (this.offset === c.length) { this.chunks.shift(); this.offset = 0; } }' +
    'out.fill(0, i); return true; } });';
  await audio.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  const node = new AudioWorkletNode(audio, 'speaker', { outputChannelCount: [1] });
  node.connect(audio.destination);
  await audio.resume();
  const startedAt = performance.now();
  let done = 0;
  speaker = {
    feed() {
      const due = Math.floor((performance.now() - startedAt) * 48);
      while (due - done >= chunk) {
        const out = new Float32Array(chunk);
        for (let i = 0; i < chunk; ++i) out[i] = samples[(done + i) % samples.length] / 32768;
        node.port.postMessage(out, [out.buffer]);
        done += chunk;
      }
    },
  };
  window.sounding = true;
});
</script></body></html>`;

// The speaker's samples of the demo, as the game's synth makes them: a
// native headless run through the attract cycle, from its first tone on.
async function demoSpeakerSamples() {
  const folder = await runNative('110200 quit\n', 120000, {}, ['--audio', 'demo.wav']);
  try {
    const wav = readFileSync(join(folder, 'demo.wav'));
    let at = 12;
    while (wav.toString('latin1', at, at + 4) !== 'data') at += 8 + wav.readUInt32LE(at + 4);
    const samples = new Int16Array(wav.buffer.slice(wav.byteOffset + at + 8, wav.byteOffset + at + 8 + wav.readUInt32LE(at + 4)));
    const first = samples.findIndex((sample) => sample !== 0);
    return Buffer.from(samples.slice(Math.max(0, first), Math.max(0, first) + 30 * 48000).buffer);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const bot = readFileSync(new URL('../tests/replays/bot_game.script', import.meta.url), 'utf8');
const site = pageFolder({ 'bot.script': bot, 'demo-speaker.raw': await demoSpeakerSamples() });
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

  // The bare pages show their picture where the game's page shows its own, at the bench's size.
  const viewport = { width: 960, height: 760 };
  const sized = await chrome.browser.newPage();
  await sized.setViewport(viewport);
  await sized.goto(`${server.url}index.html`);
  await waitInPage(sized, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title');
  const box = await pictureBox(sized);
  await sized.close();
  writeFileSync(join(site.folder, 'whole.html'), barePage(200, box));
  writeFileSync(join(site.folder, 'rows.html'), barePage(8, box));

  // The demo as a player leaves it running, in a browser of its own with this one page,
  // so that the renderers' CPU is this page's.
  const alone = async (path, ready, then) => {
    const ownChrome = await launchChromium();
    try {
      for (const blank of await ownChrome.browser.pages()) await blank.close();
      const page = await ownChrome.browser.newPage();
      await page.setViewport(viewport);
      await page.goto(`${server.url}${path}`);
      await ready(page);
      const browserSession = await ownChrome.browser.target().createCDPSession();
      // The renderers' CPU, and the GPU process's, where the compositor draws without a GPU.
      const cpu = async () => {
        const info = await browserSession.send('SystemInfo.getProcessInfo');
        const of = (type) => info.processInfo.filter((p) => p.type === type).reduce((sum, p) => sum + p.cpuTime, 0);
        return { renderer: of('renderer'), gpu: of('GPU') };
      };
      const pictures = () => page.evaluate(() => (window.korvantis ? window.korvantis.picturesDrawn : 0));
      const measure = async (seconds) => {
        const cpuBefore = await cpu();
        const picturesBefore = await pictures();
        const startedAt = Date.now();
        await sleep(seconds * 1000);
        const elapsed = (Date.now() - startedAt) / 1000;
        const cpuAfter = await cpu();
        return {
          share: (cpuAfter.renderer - cpuBefore.renderer) / elapsed,
          gpu: (cpuAfter.gpu - cpuBefore.gpu) / elapsed,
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

  // The game's demo and the bare pages in turn, each in a browser of its
  // own, as long after its start as the demo is measured after the
  // browser's (its first seconds are busy); the median of the runs.
  const runs = 5;
  const figures = { demo: [], demoSound: [], whole: [], wholeSound: [], rows: [], pictures: [], wholePixels: [],
    demoGpu: [], wholeGpu: [] };
  const measureDemo = (pixels = 'even', silent = figures.demo, sounding = figures.demoSound) => alone('index.html', async (page) => {
    await page.evaluate((choice) => localStorage.setItem('korvantis/pixels', choice), pixels);
    await page.reload();
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title');
    await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
  }, async (page, measure) => {
    const quiet = await measure(demoSeconds / 2);
    silent.push(quiet.share);
    if (!sounding) return;
    figures.demoGpu.push(quiet.gpu);
    await gesture(page);
    await waitInPage(page, () => window.korvantis.audioRunning, 5000, 'the sound');
    const withSound = await measure(demoSeconds / 2);
    sounding.push(withSound.share);
    figures.pictures.push(withSound.pictures);
  });
  const measureBare = (path, silent, sounding) => alone(path, () => sleep(15000), async (page, measure) => {
    const quiet = await measure(demoSeconds / 2);
    silent.push(quiet.share);
    if (!sounding) return;
    figures.wholeGpu.push(quiet.gpu);
    await gesture(page);
    await waitInPage(page, () => window.sounding, 5000, 'the reference sound');
    sounding.push((await measure(demoSeconds / 2)).share);
  });
  for (let run = 0; run < runs; ++run) {
    await measureDemo();
    await measureBare('whole.html', figures.whole, figures.wholeSound);
  }
  await measureBare('rows.html', figures.rows, null);
  await measureDemo('whole', figures.wholePixels, null);
  const spread = (values) => `${percent(median(values))} (${(Math.min(...values) * 100).toFixed(1)}-${(Math.max(...values) * 100).toFixed(1)})`;
  const ratio = (a, b) => `${(median(a) / median(b)).toFixed(2)}x the bare page's`;
  row(`renderer CPU in the demo, before any gesture`, spread(figures.demo), `${ratio(figures.demo, figures.whole)}; target <= 1.1x`);
  row(`renderer CPU in the demo, with sound`, spread(figures.demoSound), `${ratio(figures.demoSound, figures.wholeSound)}; target <= 1.1x`);
  row('pictures drawn per second in the demo', median(figures.pictures).toFixed(0));
  row('  the demo with "pixels: whole", before any gesture', spread(figures.wholePixels), 'one run: the small canvas, scaled by the browser');
  row('  a bare page: the whole 320x200 picture, 60/s', spread(figures.whole), `median of ${runs}, alternating with the demo; ${box.width}x${box.height}, as the demo's picture`);
  row('  the same, and a worklet playing the demo\'s synth', spread(figures.wholeSound), 'the game\'s own samples, fed as the page feeds them');
  row('  a bare page: 8 rows of it, 60/s', spread(figures.rows), 'one run');
  row('GPU process CPU in the demo, before any gesture', spread(figures.demoGpu), 'the compositor, drawing without a GPU');
  row('  the same for the bare page', spread(figures.wholeGpu), 'it scales the 320x200 picture to the page');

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

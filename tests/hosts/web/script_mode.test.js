// Test mode: a headless-runner script run in the browser gives the same state and screens, byte for byte, as the native run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pageFolder, serve, launchChromium, waitInPage, runNative } from './support.js';
import { decodeIndexedPng } from './png.js';

const scriptsDir = new URL('./scripts/', import.meta.url).pathname;
const replaysDir = new URL('../../replays/', import.meta.url).pathname;

// Each script and the outputs it writes, compared between the two builds.
const cases = [
  { name: 'attract cycle', dir: scriptsDir, script: 'attract.script' },
  { name: 'debug game through several levels', dir: scriptsDir, script: 'debug_game.script', extra: ['level.dat'] },
  { name: 'recorded keyboard game', dir: replaysDir, script: 'keyboard_game.script' },
  { name: 'recorded mouse game', dir: replaysDir, script: 'mouse_game.script' },
  { name: 'recorded high-score entry', dir: replaysDir, script: 'high_score_entry.script' },
  { name: 'three-minute bot game', dir: replaysDir, script: 'bot_game.script' },
  { name: 'mouse bot game', dir: replaysDir, script: 'mouse_bot_game.script' },
  { name: 'short recorded game', dir: replaysDir, script: 'short_game.script' },
];

function outputsOf(scriptText) {
  const names = [];
  for (const line of scriptText.split('\n')) {
    const words = line.trim().split(/\s+/);
    if (['state', 'dump', 'screenshot'].includes(words[1])) names.push(words[2]);
  }
  return names;
}

let chrome;
before(async () => {
  chrome = await launchChromium();
});
after(async () => {
  await chrome.close();
});

for (const c of cases) {
  test(`test mode: ${c.name} matches the native run`, { timeout: 240000 }, async () => {
    const scriptText = readFileSync(join(c.dir, c.script), 'utf8');
    const pictures = outputsOf(scriptText).filter((name) => name.endsWith('.png'));
    const outputs = outputsOf(scriptText).filter((name) => !name.endsWith('.png'));
    outputs.push(...(c.extra || []));
    assert.ok(outputs.length > 0, 'the script writes something to compare');

    const nativeFolder = await runNative(scriptText, 120000);
    const pageCopy = pageFolder({ 'run.script': scriptText });
    const server = await serve(pageCopy.folder);
    const page = await chrome.browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    try {
      await page.goto(`${server.url}index.html?script=run.script`);
      await waitInPage(page, () => window.korvantis && window.korvantis.ended, 180000, 'the end of the script');
      assert.equal(await page.evaluate(() => window.korvantis.exitCode), 0, 'the run ends with code 0');
      for (const name of outputs) {
        const expected = readFileSync(join(nativeFolder, name));
        const got = await page.evaluate((file) => window.korvantis.readFile(file), name);
        assert.ok(got, `the browser wrote ${name}`);
        assert.ok(Buffer.from(got).equals(expected), `${name} is the same, byte for byte, as the native run's`);
      }
      // Screenshots: the browser's PNG (written without libpng) and the canvas
      // at that moment both show the native screenshot's pixels.
      for (const name of pictures) {
        const expected = decodeIndexedPng(readFileSync(join(nativeFolder, name))).rgba;
        const file = await page.evaluate((path) => window.korvantis.readFile(path), name);
        assert.ok(file, `the browser wrote ${name}`);
        assert.ok(decodeIndexedPng(Buffer.from(file)).rgba.equals(expected), `${name} shows the native pixels`);
        const canvas = await page.evaluate((path) => window.korvantis.screenshots[path], name);
        assert.ok(Buffer.from(canvas, 'base64').equals(expected), `the canvas at ${name} shows the native pixels`);
      }
      assert.deepEqual(errors, [], 'the page raised no error');
    } finally {
      await page.close();
      await server.close();
      pageCopy.remove();
      rmSync(nativeFolder, { recursive: true, force: true });
    }
  });
}

// Shared pieces of the browser tests and benchmarks: a static server for the page, Debian's chromium, the native game.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync, cpSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, normalize, extname } from 'node:path';
import { before, after } from 'node:test';
import puppeteer from 'puppeteer-core';

export const webDir = process.env.KORVANTIS_WEB_DIR || new URL('../../../build-web/web', import.meta.url).pathname;
export const nativeGame = process.env.KORVANTIS_NATIVE || new URL('../../../build/korvantis', import.meta.url).pathname;
export const chromiumPath = process.env.KORVANTIS_CHROMIUM || '/usr/bin/chromium';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.script': 'text/plain',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// A folder holding a copy of the page, with extra files beside it (scripts);
// removed by the returned function.
export function pageFolder(extraFiles = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'korvantis-web-'));
  cpSync(webDir, folder, { recursive: true });
  for (const [name, text] of Object.entries(extraFiles)) writeFileSync(join(folder, name), text);
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// Serves `folder` on a free loopback port, as any static server would, and
// notes every request so a test can see what the page asked for.
export async function serve(folder) {
  const requests = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    requests.push(path);
    const file = normalize(join(folder, path === '/' ? 'index.html' : path));
    if (!file.startsWith(folder) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    const bytes = readFileSync(file);
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] || 'application/octet-stream',
      'Content-Length': bytes.length });
    response.end(bytes);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const close = () => new Promise((resolve) => {
    server.close(resolve);
    // The browser keeps its connections open; they need not outlive the test.
    server.closeAllConnections();
  });
  return { url, requests, close };
}

// Debian's chromium, headless, in a fresh profile; nothing is downloaded.
export async function launchChromium(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), 'korvantis-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--autoplay-policy=user-gesture-required', ...extraArgs,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath, headless: true, args, userDataDir: profile, protocolTimeout: 60000,
    timeout: 30000,
  });
  return {
    browser,
    close: async () => {
      await browser.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits, within `ms`, until `predicate` holds in the page (a bounded poll);
// `what` names the wait in the failure.
export async function waitInPage(page, predicate, ms, what = 'the page') {
  const deadline = Date.now() + ms;
  for (;;) {
    // A page that reloads meanwhile is asked again once it stands.
    const holds = await page.evaluate(predicate).catch((error) => {
      if (/context was destroyed|navigat/i.test(error.message)) return false;
      throw error;
    });
    if (holds) return;
    if (Date.now() > deadline) throw new Error(`${what}: still waiting after ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Runs the native game headless with a script in a fresh folder (and any
// further arguments); returns the folder (the caller removes it). Ends within
// `ms`, or fails.
export async function runNative(scriptText, ms = 60000, files = {}, extraArguments = []) {
  const folder = mkdtempSync(join(tmpdir(), 'korvantis-native-'));
  writeFileSync(join(folder, 'run.script'), scriptText);
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes);
  await new Promise((resolve, reject) => {
    const child = spawn(nativeGame, ['--headless', '--script', 'run.script', ...extraArguments], { cwd: folder, stdio: 'ignore' });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the native game did not end within ${ms} ms`));
    }, ms);
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve();
      else reject(new Error(`the native game ended with code ${code}`));
    });
  });
  return folder;
}

// A fresh page of `server` in `chrome` (and a fresh browser context, so
// storage starts empty unless `context` is given), at the title.
// `beforeDocument` runs in the page before any of its scripts, to change the
// browser the game meets; `viewport` gives the page's size (a phone's, say);
// `after` is a page visited first, so that there is one to go back to.
export async function openPage(chrome, server, { query = '', context = null, touch = false, beforeDocument = null,
  viewport = null, after = null } = {}) {
  const owner = context || (await chrome.browser.createBrowserContext());
  const page = await owner.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  if (beforeDocument) await page.evaluateOnNewDocument(beforeDocument);
  await page.setViewport(viewport || { width: 960, height: 760, hasTouch: touch });
  // A page visited before, which a swipe back would return to.
  if (after) await page.goto(after);
  await page.goto(`${server.url}index.html${query}`);
  await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title');
  // The title discards what was typed before it stood; give it a moment.
  await new Promise((resolve) => setTimeout(resolve, 300));
  page.done = async () => {
    await page.close();
    if (!context) await owner.close();
  };
  return page;
}

// The canvas the player sees (the crisp one, or the one scaled for even
// pixels), as a box in CSS pixels.
export function pictureBox(page) {
  return page.evaluate(() => {
    const shown = [...document.querySelectorAll('#stage canvas')].find((canvas) => !canvas.hidden);
    const r = shown.getBoundingClientRect();
    return { id: shown.id, x: r.left, y: r.top, width: r.width, height: r.height };
  });
}

// For a test file: one chromium and one served copy of the page, made before
// its tests and gone after them. The returned object's `chrome` and `server`
// are set once they stand.
export function sharedBrowserAndSite() {
  const shared = { chrome: null, server: null, site: null };
  before(async () => {
    shared.chrome = await launchChromium();
    shared.site = pageFolder();
    shared.server = await serve(shared.site.folder);
  });
  after(async () => {
    await shared.chrome.close();
    await shared.server.close();
    shared.site.remove();
  });
  return shared;
}

export const stateOf = (page) => page.evaluate(() => window.korvantis.state());

// A player's game has begun when the play loop counts frames outside the demo.
export async function waitForPlay(page, what) {
  const deadline = Date.now() + 15000;
  let last = await stateOf(page);
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = await stateOf(page);
    if (now.demo_mode === 0 && now.frame_count !== last.frame_count) return now;
    if (Date.now() > deadline) throw new Error(`${what}: no player's game within 15 s`);
    last = now;
  }
}

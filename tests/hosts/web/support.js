// Shared pieces of the browser tests and benchmarks: a static server for the page, Debian's chromium, the native game.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync, cpSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, normalize, extname } from 'node:path';
import puppeteer from 'puppeteer-core';

export const webDir = process.env.KORVANTIS_WEB_DIR || new URL('../../../build-web/web', import.meta.url).pathname;
export const nativeGame = process.env.KORVANTIS_NATIVE || new URL('../../../build/korvantis', import.meta.url).pathname;
export const chromiumPath = process.env.KORVANTIS_CHROMIUM || '/usr/bin/chromium';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.script': 'text/plain',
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
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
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

// Runs the native game headless with a script in a fresh folder; returns the
// folder (the caller removes it). Ends within `ms`, or fails.
export async function runNative(scriptText, ms = 60000, files = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'korvantis-native-'));
  writeFileSync(join(folder, 'run.script'), scriptText);
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes);
  await new Promise((resolve, reject) => {
    const child = spawn(nativeGame, ['--headless', '--script', 'run.script'], { cwd: folder, stdio: 'ignore' });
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

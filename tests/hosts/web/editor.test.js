// The level editor in the page, driven through DevTools input: paint, undo, redo, save, and the share link in a new page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFolder, serve, launchChromium, waitInPage } from './support.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let chrome;
let site;
let server;

before(async () => {
  chrome = await launchChromium();
  site = pageFolder();
  server = await serve(site.folder);
});
after(async () => {
  await chrome.close();
  await server.close();
  site.remove();
});

// A page in a browser context of its own (so storage starts empty), with the editor drawn.
async function openEditor(url) {
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setViewport({ width: 960, height: 760 });
  await page.goto(url);
  await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the editor');
  // The start-up's calibration takes its 12 ticks before the editor reads the mouse.
  await waitInPage(page, () => window.korvantis.virtualMs() > 1500, 10000, 'the editor after its start');
  page.done = () => context.close();
  return page;
}

// The middle of a map cell, in the page's pixels.
async function cellPoint(page, row, column) {
  const box = await page.$eval('#screen', (canvas) => {
    const rect = canvas.getBoundingClientRect();
    return { x: rect.left, y: rect.top, w: rect.width, h: rect.height };
  });
  return { x: box.x + ((10 * column + 5) * box.w) / 320, y: box.y + ((10 * row + 5) * box.h) / 200 };
}

async function withControl(page, code) {
  await page.keyboard.down('Control');
  await page.keyboard.press(code);
  await page.keyboard.up('Control');
  await sleep(300);
}

const stored = (page, name) =>
  page.evaluate((n) => {
    const bytes = window.korvantis.storedFile(n);
    return bytes ? String.fromCharCode(...bytes) : null;
  }, name);

async function waitForStored(page, name, wanted) {
  const deadline = Date.now() + 5000;
  let text = null;
  while (Date.now() < deadline) {
    text = await stored(page, name);
    if (text === wanted) return text;
    await sleep(100);
  }
  return text;
}

function oneLevelSet(row4) {
  let text = '# title: drawn\n\nACCCCCCCCCCCCCCCCCCB\n';
  for (let row = 1; row < 20; ++row) text += (row === 4 ? row4 : 'Q                  R') + '\n';
  return text;
}
const empty = oneLevelSet('Q                  R');
const withPair = oneLevelSet('Q    GH            R');

test('the editor paints a pair, undoes, redoes and saves exactly that; its link opens the set in the editor', async () => {
  const page = await openEditor(`${server.url}?edit=drawn.txt`);
  const at = await cellPoint(page, 4, 5);
  await page.mouse.click(at.x, at.y);
  await sleep(300);
  await withControl(page, 'KeyZ');
  await page.keyboard.press('F2');
  assert.equal(await waitForStored(page, 'drawn.txt', empty), empty, 'the undone pair was saved');
  // No brick: saved all the same, and a box says the game will not play it; a key takes it away.
  await page.keyboard.press('Enter');
  await sleep(300);
  await withControl(page, 'KeyY');
  await page.keyboard.press('F2');
  assert.equal(await waitForStored(page, 'drawn.txt', withPair), withPair);

  await page.click('#share-levels');
  await waitInPage(page, () => window.korvantis.editorLinkReady === true, 5000, 'the share link');
  const link = await page.evaluate(() => window.korvantis.shareLink());
  assert.match(link, /\?edit=drawn\.txt#levels=drawn\.txt:/);
  assert.deepEqual(page.errors, []);
  await page.done();

  // In a new page with nothing stored, the link opens the editor on the set: the right button erases the pair.
  const opened = await openEditor(link);
  assert.equal(await stored(opened, 'drawn.txt'), withPair, 'the link did not bring the set');
  const right = await cellPoint(opened, 4, 6);
  await opened.mouse.click(right.x, right.y, { button: 'right' });
  await sleep(300);
  await opened.keyboard.press('F2');
  assert.equal(await waitForStored(opened, 'drawn.txt', empty), empty, 'the linked set was not in the editor');
  assert.deepEqual(opened.errors, []);
  await opened.done();
});

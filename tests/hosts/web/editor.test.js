// The level editor in the page, driven through DevTools input: paint, undo, redo, save, and the share link in a new page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFolder, serve, launchChromium, waitInPage, pictureBox } from './support.js';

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
async function openEditor(url, { touch = false } = {}) {
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setViewport({ width: 960, height: 760, hasTouch: touch });
  await page.goto(url);
  await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the editor');
  // The start-up's calibration takes its 12 ticks before the editor reads the mouse.
  await waitInPage(page, () => window.korvantis.virtualMs() > 1500, 10000, 'the editor after its start');
  page.done = () => context.close();
  return page;
}

// A pixel of the picture, in the page's pixels.
async function picturePoint(page, x, y) {
  const box = await pictureBox(page);
  return { x: box.x + (x * box.width) / 320, y: box.y + (y * box.height) / 200 };
}

// The middle of a map cell.
const cellPoint = (page, row, column) => picturePoint(page, 10 * column + 5, 10 * row + 5);

// The panel's buttons and its status line, which saves on a tap.
const panel = { eraser: [230, 179], undo: [289, 179], test: [230, 193], redo: [289, 193], status: [260, 165] };

async function tap(page, [x, y]) {
  const at = await picturePoint(page, x, y);
  await page.touchscreen.tap(at.x, at.y);
  await sleep(300);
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

// A set of one level, its rows empty but those given by number.
function setOf(title, rows) {
  let text = `# title: ${title}\n\nACCCCCCCCCCCCCCCCCCB\n`;
  for (let row = 1; row < 20; ++row) text += (rows[row] || 'Q                  R') + '\n';
  return text;
}
const oneLevelSet = (row4) => setOf('drawn', { 4: row4 });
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

test('on a touch screen a finger paints, and the buttons erase, undo, save and try the level', async () => {
  const page = await openEditor(`${server.url}?edit=touched.txt`, { touch: true });
  const pair = await cellPoint(page, 4, 5);
  await page.touchscreen.tap(pair.x, pair.y);
  await sleep(300);
  await tap(page, panel.status);
  const painted = setOf('touched', { 4: 'Q    GH            R' });
  assert.equal(await waitForStored(page, 'touched.txt', painted), painted);

  // GUMMI, then a tap on the pair's right half: the whole pair goes; RUECK brings it back.
  await tap(page, panel.eraser);
  const right = await cellPoint(page, 4, 6);
  await page.touchscreen.tap(right.x, right.y);
  await sleep(300);
  await tap(page, panel.status);
  const erased = setOf('touched', {});
  assert.equal(await waitForStored(page, 'touched.txt', erased), erased, 'GUMMI did not erase the whole pair');
  // No brick left: the box that says so goes with a tap.
  await tap(page, panel.status);
  await tap(page, panel.undo);
  await tap(page, panel.eraser);
  const below = await cellPoint(page, 6, 9);
  await page.touchscreen.tap(below.x, below.y);
  await sleep(300);
  await tap(page, panel.status);
  const both = setOf('touched', { 4: 'Q    GH            R', 6: 'Q        GH        R' });
  assert.equal(await waitForStored(page, 'touched.txt', both), both, 'erase, undo and paint again');

  // TEST: the real game serves, and Esc brings the editor back.
  await tap(page, panel.test);
  const deadline = Date.now() + 5000;
  let state = null;
  while (Date.now() < deadline) {
    state = await page.evaluate(() => window.korvantis.state());
    if (state && state.balls_left === 2 && state.paddle_x === 80 && state.frame_count > 0) break;
    await sleep(100);
  }
  assert.ok(state && state.balls_left === 2 && state.frame_count > 0, 'the try did not start');
  assert.deepEqual(page.errors, []);
  await page.done();
});

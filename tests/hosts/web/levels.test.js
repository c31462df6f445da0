// Players' level sets in the page: "load levels", ?levels=FILE, the share link in a new page, and links that are refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { deflateRawSync } from 'node:zlib';
import { pageFolder, serve, launchChromium, waitInPage } from './support.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const packFile = (name) => new URL(`../../../levels/${name}`, import.meta.url).pathname;
const relikte = readFileSync(packFile('relikte.txt'), 'latin1');

// Level 1 of the set with row 2's pair cut in half: the game must refuse it.
const broken = relikte.replace(/^Q N  GHGHGHGHGH  N R$/m, 'Q N  GHGHGHGHG   N R');

let chrome;
let site;
let server;

before(async () => {
  chrome = await launchChromium();
  site = pageFolder({ 'relikte.txt': relikte, 'broken.txt': broken, 'huge.txt': 'x'.repeat(200000) });
  server = await serve(site.folder);
});
after(async () => {
  await chrome.close();
  await server.close();
  site.remove();
});

// A page in a browser context of its own (so storage starts empty), at `path`.
async function openPage(path, { waitForTitle = true } = {}) {
  const context = await chrome.browser.createBrowserContext();
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setViewport({ width: 960, height: 760 });
  await page.goto(`${server.url}${path}`);
  if (waitForTitle) {
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title');
    await sleep(300);
  }
  page.done = () => context.close();
  return page;
}

const stateOf = (page) => page.evaluate(() => window.korvantis.state());
const consoleOf = (page) => page.evaluate(() => document.getElementById('console').textContent);

// Two real spaces, through the title and the legend, into the first level of the set in force.
async function playFirstLevel(page, what) {
  await page.keyboard.press('Space');
  await sleep(300);
  await page.keyboard.press('Space');
  const deadline = Date.now() + 15000;
  for (;;) {
    await sleep(100);
    const state = await stateOf(page);
    if (state && state.demo_mode === 0 && state.frame_count > 0) return state;
    if (Date.now() > deadline) throw new Error(`${what}: no player's game within 15 s`);
  }
}

// Relikte's first level has six stars (N) and two studs (K), which nothing breaks, and no other level has them.
function assertRelikteFirstLevel(state, what) {
  const count = (code) => state.level_map.filter((cell) => cell === code).length;
  assert.equal(count('N'.charCodeAt(0)), 6, `${what}: the stars of Relikte's first level`);
  assert.equal(count('K'.charCodeAt(0)), 2, `${what}: its studs`);
  assert.equal(state.level_number, 0, what);
}

test('"load levels" plays the chosen set, and its link opened in a new page plays the same', { timeout: 90000 }, async () => {
  const page = await openPage('index.html');
  let second = null;
  try {
    const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 5000 }), page.click('#load-levels')]);
    await Promise.all([page.waitForNavigation({ timeout: 10000 }), chooser.accept([packFile('relikte.txt')])]);
    // The page sets the link's fragment, which is a navigation already, and then reloads: until the
    // reloaded page stands, the old one still shows its title.
    const reloaded = () =>
      performance.getEntriesByType('navigation')[0].type === 'reload' && window.korvantis && window.korvantis.firstPictureMs !== null;
    await waitInPage(page, reloaded, 10000, 'the title with the set');
    const link = page.url();
    assert.match(link, /index\.html#levels=relikte\.txt:[A-Za-z0-9_-]+$/);
    assert.ok(link.length < relikte.length, `the link (${link.length} characters) is shorter than the set`);
    assert.equal(await page.evaluate(() => window.korvantis.shareLink()), link);
    assert.equal(await page.$eval('#share-levels', (e) => e.hidden), false, '"share levels" is offered');
    assertRelikteFirstLevel(await playFirstLevel(page, 'the loaded set'), 'the loaded set');

    second = await openPage(link.slice(server.url.length));
    assertRelikteFirstLevel(await playFirstLevel(second, 'the link in a new page'), 'the link in a new page');
    assert.deepEqual(page.errors, []);
    assert.deepEqual(second.errors, []);
  } finally {
    await page.done();
    if (second) await second.done();
  }
});

test('?levels=FILE plays the set beside the page and shares it as a link', { timeout: 60000 }, async () => {
  const page = await openPage('index.html?levels=relikte.txt');
  let second = null;
  try {
    assertRelikteFirstLevel(await playFirstLevel(page, '?levels'), '?levels');
    await waitInPage(page, () => window.korvantis.shareLink() !== null, 5000, 'the share link');
    const link = await page.evaluate(() => window.korvantis.shareLink());
    assert.match(link, /\/index\.html#levels=relikte\.txt:/);
    second = await openPage(link.slice(server.url.length));
    assertRelikteFirstLevel(await playFirstLevel(second, 'its link'), 'its link');
  } finally {
    await page.done();
    if (second) await second.done();
  }
});

test('a set opened from a link keeps its high scores in the browser under its own name, and vostrum.dat stays away', { timeout: 180000 }, async () => {
  const first = await openPage('index.html?levels=relikte.txt');
  await waitInPage(first, () => window.korvantis.shareLink() !== null, 5000, 'the share link');
  const link = await first.evaluate(() => window.korvantis.shareLink());
  await first.done();
  const page = await openPage(link.slice(server.url.length));
  try {
    await playFirstLevel(page, 'the game for the high score');
    // The debug keys give 8086 points; the paddle then stays away on the left until every ball is lost.
    const chord = async (keys) => {
      for (const key of keys) await page.keyboard.down(key);
      for (const key of [...keys].reverse()) await page.keyboard.up(key);
    };
    await chord(['ControlLeft', 'KeyW']);
    await chord(['AltLeft', 'Numpad1', 'Numpad8', 'Numpad5']);
    await waitInPage(page, () => window.korvantis.state().debug_mode === 1, 3000, 'debug mode');
    await chord(['AltLeft', 'Numpad2', 'Numpad0', 'Numpad0']);
    await page.keyboard.down('ShiftLeft');
    await waitInPage(page, () => window.korvantis.state().name_field_pos !== 0, 150000, 'the name entry');
    await page.keyboard.up('ShiftLeft');
    for (const key of ['KeyS', 'KeyE', 'KeyT']) await page.keyboard.press(key);
    await page.keyboard.press('Enter');
    await waitInPage(page, () => window.korvantis.storedNames().some((n) => n.endsWith('.dat')), 5000, 'a saved table');
    const names = await page.evaluate(() => window.korvantis.storedNames());
    const own = names.filter((name) => /^relikte-[0-9a-f]{8}\.dat$/.test(name));
    assert.equal(own.length, 1, `the set's table among ${names}`);
    assert.ok(!names.includes('vostrum.dat'), 'the built-in set\'s table is not written');
    const table = Buffer.from(await page.evaluate((name) => window.korvantis.storedFile(name), own[0]));
    assert.equal(table.length, 336);
    const best = (await stateOf(page)).high_scores[0];
    assert.equal(Buffer.from(best.name).toString('latin1').trimEnd(), 'set');
    assert.ok(best.score >= 8086, `the best score is ${best.score}`);
  } finally {
    await page.done();
  }
});

// A set that does not read: its link, or a file beside the page.
const brokenLink = `index.html#levels=broken.txt:${deflateRawSync(Buffer.from(broken, 'latin1')).toString('base64url')}`;

test('a set with a mistake, one too large and one not there are refused with the reason in the player\'s names, share nothing, and leave the built-in levels to play', { timeout: 90000 }, async () => {
  const cases = [
    { path: 'index.html?levels=broken.txt', reason: /(^|\s)broken\.txt:7:14: 'G' is the left half of a pair/m, says: /^broken\.txt holds no level set that can be played/ },
    { path: 'index.html?levels=huge.txt', reason: /cannot read the level set huge\.txt: larger than \d+ bytes/, says: /^huge\.txt holds no level set/ },
    { path: 'index.html?levels=absent.txt', reason: /cannot read the level set absent\.txt/, says: /^absent\.txt holds no level set/ },
    { path: brokenLink, reason: /the link's level set, line 7, column 14: 'G' is the left half of a pair/, says: /^This link holds no level set that can be played/ },
  ];
  for (const { path, reason, says } of cases) {
    const page = await openPage(path, { waitForTitle: false });
    try {
      await waitInPage(page, () => window.korvantis && window.korvantis.ended, 10000, `the end of ${path}`);
      assert.equal(await page.evaluate(() => window.korvantis.exitCode), 2, path);
      const lines = await consoleOf(page);
      assert.match(lines, reason, path);
      assert.doesNotMatch(lines, /\/sets\/|\/links\//, `${path}: no path of the page's own memory`);
      assert.equal(await page.evaluate(() => window.korvantis.firstPictureMs), null, `${path}: no game was shown`);
      assert.match(await page.$eval('#message', (e) => e.textContent), says, path);
      assert.match(await page.$eval('#status', (e) => e.textContent), says, `${path}: where the picture would be`);
      assert.equal(await page.$eval('#share-levels', (e) => e.hidden), true, `${path}: "share levels" is not offered`);
      assert.equal(await page.$eval('#again', (e) => (e.hidden ? null : e.textContent)), 'play the built-in levels', path);
      assert.deepEqual(page.errors, [], path);
    } finally {
      await page.done();
    }
  }

  // The offer is taken: the page without the link plays the built-in levels.
  const page = await openPage(brokenLink, { waitForTitle: false });
  try {
    await waitInPage(page, () => window.korvantis && window.korvantis.ended, 10000, 'the end of the broken link');
    await Promise.all([page.waitForNavigation({ timeout: 10000 }), page.click('#again')]);
    assert.equal(page.url(), `${server.url}index.html`);
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title of the built-in levels');
    await sleep(300);
    const state = await playFirstLevel(page, 'the built-in levels');
    assert.equal(state.level_number, 0);
    assert.equal(await page.evaluate(() => window.korvantis.shareLink()), null, 'no set of a link is in force');
    assert.equal(await page.$eval('#share-levels', (e) => e.hidden), true);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('a link whose data inflates without end is refused at once, and the page\'s memory stays small', { timeout: 60000 }, async () => {
  // 64 MiB of spaces in 64 KB: far more than any set, in a link of legal length.
  const bomb = deflateRawSync(Buffer.alloc(64 << 20, 0x20), { level: 9 }).toString('base64url');
  const page = await openPage(`index.html#levels=bomb.txt:${bomb}`, { waitForTitle: false });
  try {
    const started = Date.now();
    await waitInPage(page, () => window.korvantis && window.korvantis.ended, 10000, 'the refusal');
    const took = Date.now() - started;
    assert.equal(await page.evaluate(() => window.korvantis.exitCode), 2);
    assert.match(await consoleOf(page), /the link's set inflates to more than \d+ bytes/);
    assert.match(await page.$eval('#message', (e) => e.textContent), /holds no level set that can be played/);
    const wasm = await page.evaluate(() => window.korvantis.wasmBytes());
    assert.ok(wasm <= 32 << 20, `the game's memory grew to ${wasm} bytes`);
    assert.ok(took < 5000, `refused after ${took} ms`);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

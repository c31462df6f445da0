// The page on a phone, as a player's fingers use it through DevTools touch input: the whole screen steers,
// no swipe leaves the page, the pad's keys, the name typed on the phone's keyboard, and a game not left by accident.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitInPage, openPage as openPageOf, pictureBox, sharedBrowserAndSite, stateOf, waitForPlay } from './support.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const portrait = { width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 3 };
const landscape = { width: 844, height: 390, hasTouch: true, isMobile: true, deviceScaleFactor: 3 };

const shared = sharedBrowserAndSite();

const openPage = (options) => openPageOf(shared.chrome, shared.server, options);

// Raw touches, as a finger gives them.
class Finger {
  constructor(session, id = 1) {
    this.session = session;
    this.id = id;
  }
  send(type, x, y) {
    const touchPoints = type === 'touchEnd' ? [] : [{ x, y, id: this.id, radiusX: 5, radiusY: 5, force: 1 }];
    return this.session.send('Input.dispatchTouchEvent', { type, touchPoints });
  }
  async tap(x, y) {
    await this.send('touchStart', x, y);
    await sleep(30);
    await this.send('touchEnd');
  }
  async drag(from, to, steps = 16) {
    await this.send('touchStart', from.x, from.y);
    for (let i = 1; i <= steps; ++i) {
      await sleep(16);
      await this.send('touchMove', from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    }
    await sleep(16);
    await this.send('touchEnd');
  }
}

async function keyBox(page, id) {
  return page.$eval(`#${id}`, (key) => {
    const r = key.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, width: r.width, height: r.height, hidden: key.hidden };
  });
}


// Two taps on the picture: past the title and the legend page, into a game.
async function startGame(page, finger) {
  const box = await pictureBox(page);
  await finger.tap(box.x + box.width / 2, box.y + box.height / 2);
  await sleep(300);
  await finger.tap(box.x + box.width / 2, box.y + box.height / 2);
  return waitForPlay(page, 'after two taps');
}

const places = [
  { name: 'portrait, the band below the picture', viewport: portrait, at: (box) => ({ x: 40, y: box.y + box.height + 40 }) },
  { name: 'portrait, on the bar', viewport: portrait, at: () => ({ x: 300, y: portrait.height - 8 }) },
  { name: 'landscape, the band beside the picture', viewport: landscape, at: () => ({ x: 40, y: landscape.height - 20 }) },
  { name: 'landscape, on the picture', viewport: landscape, at: (box) => ({ x: box.x + 20, y: box.y + box.height / 2 }) },
];

for (const place of places) {
  test(`a drag steers the paddle and never leaves or scrolls the page: ${place.name}`, { timeout: 60000 }, async () => {
    const page = await openPage({ viewport: place.viewport, after: 'about:blank' });
    const session = await page.createCDPSession();
    const finger = new Finger(session);
    try {
      const address = page.url();
      const start = await startGame(page, finger);
      const box = await pictureBox(page);
      const from = place.at(box);
      // 60 game pixels to the right, at the picture's scale, as a sideways swipe would go.
      await finger.drag(from, { x: from.x + (box.width / 320) * 60, y: from.y });
      await sleep(300);
      const after = await stateOf(page);
      assert.equal(page.url(), address, 'the swipe stayed on the page');
      assert.ok(after.paddle_x >= start.paddle_x + 40, `the paddle moved from ${start.paddle_x} to ${after.paddle_x}`);
      const scrolled = await page.evaluate(() => [window.scrollX, window.scrollY, document.scrollingElement.scrollTop]);
      assert.deepEqual(scrolled, [0, 0, 0], 'nothing scrolled');
      assert.equal(await page.evaluate(() => history.length), 2, 'no page was left and come back to');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.done();
    }
  });
}

// A long sideways swipe, as a finger goes back a page: at the title, from the
// empty band, after another page. The page before the whole page was the touch
// surface went back to about:blank on both.
const swipes = [
  { name: 'landscape, from the side band', viewport: landscape, from: { x: 40, y: 200 }, to: { x: 280, y: 200 } },
  { name: 'portrait, across the band below the picture', viewport: portrait, from: { x: 20, y: 600 }, to: { x: 370, y: 600 } },
];

for (const swipe of swipes) {
  test(`a long swipe never goes back a page: ${swipe.name}`, { timeout: 60000 }, async () => {
    const page = await openPage({ viewport: swipe.viewport, after: 'about:blank' });
    const finger = new Finger(await page.createCDPSession());
    try {
      const address = page.url();
      await finger.drag(swipe.from, swipe.to);
      await sleep(1500);
      assert.equal(page.url(), address, 'the swipe stayed on the page');
      assert.equal(await page.evaluate(() => history.length), 2, 'no page was left and come back to');
      assert.ok(await page.evaluate(() => !window.korvantis.ended), 'the game runs on');
    } finally {
      await page.done();
    }
  });
}

test('the pad shows the keys only a keyboard has, as plates in the band, and a touch on one presses it', { timeout: 60000 }, async () => {
  const page = await openPage({ viewport: portrait });
  const session = await page.createCDPSession();
  const finger = new Finger(session);
  try {
    assert.equal(await page.$eval('#hint', (e) => e.textContent), 'tap for sound');
    assert.match(await page.$eval('#help', (e) => e.textContent), /Drag anywhere: steer/);
    const picture = await pictureBox(page);
    const keys = {};
    for (const id of ['key-escape', 'key-sound', 'key-pause']) {
      keys[id] = await keyBox(page, id);
      assert.ok(!keys[id].hidden && keys[id].height >= 40, `${id} stands ${keys[id].height} px tall`);
      assert.ok(keys[id].y > picture.y + picture.height, `${id} is below the picture`);
    }
    await startGame(page, finger);
    await page.evaluate(() => { window.soundBefore = window.korvantis.state().sound_enabled; });
    await finger.tap(keys['key-sound'].x, keys['key-sound'].y);
    await waitInPage(page, () => window.korvantis.state().sound_enabled !== window.soundBefore, 3000, 'the sound switched');

    // Pause stands the game still until the next key, which the pad's PAUSE gives too.
    await finger.tap(keys['key-pause'].x, keys['key-pause'].y);
    await sleep(300);
    const pausedAt = await page.evaluate(() => window.korvantis.virtualMs());
    await sleep(700);
    const stillAt = await page.evaluate(() => window.korvantis.virtualMs());
    assert.ok(stillAt - pausedAt < 100, `the clock moved ${stillAt - pausedAt} ms while paused`);
    await finger.tap(keys['key-pause'].x, keys['key-pause'].y);
    await sleep(500);
    assert.ok((await page.evaluate(() => window.korvantis.virtualMs())) - stillAt > 250, 'the game went on');

    await finger.tap(keys['key-escape'].x, keys['key-escape'].y);
    await waitInPage(page, () => window.korvantis.ended, 5000, 'the end after ESC');
    assert.equal(await page.$eval('#message', (e) => e.textContent), 'Game ended.');
    assert.equal(await page.$eval('#again', (e) => e.hidden), false, '"play again" is offered');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('in the landscape the keys stand in the band beside the picture, and a second finger steers while one holds a key', { timeout: 60000 }, async () => {
  const page = await openPage({ viewport: landscape });
  const session = await page.createCDPSession();
  try {
    const picture = await pictureBox(page);
    assert.ok(picture.height >= landscape.height - 1, `the picture is ${picture.height} px tall`);
    const pause = await keyBox(page, 'key-pause');
    assert.ok(pause.x < picture.x, 'the keys are in the band on the left');
    const start = await startGame(page, new Finger(session, 1));
    // A finger holds SOUND down (its make switched the sound); meanwhile another steers.
    const sound = await keyBox(page, 'key-sound');
    await session.send('Input.dispatchTouchEvent', {
      type: 'touchStart',
      touchPoints: [{ x: sound.x, y: sound.y, id: 1 }, { x: picture.x + 40, y: 300, id: 2 }],
    });
    for (let i = 1; i <= 16; ++i) {
      await sleep(16);
      await session.send('Input.dispatchTouchEvent', {
        type: 'touchMove',
        touchPoints: [{ x: sound.x, y: sound.y, id: 1 }, { x: picture.x + 40 + (picture.width / 320) * 4 * i, y: 300, id: 2 }],
      });
    }
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [{ x: sound.x, y: sound.y, id: 1 }] });
    await sleep(300);
    const after = await stateOf(page);
    assert.ok(after.paddle_x >= start.paddle_x + 40, `the paddle moved from ${start.paddle_x} to ${after.paddle_x}`);
    assert.notEqual(after.sound_enabled, start.sound_enabled, 'the sound switched at the make');
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await sleep(300);
    assert.equal((await stateOf(page)).sound_enabled, after.sound_enabled, 'the break switches nothing');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('a name typed on the phone\'s keyboard goes into the score file; the tap that brings the keyboard up is no click', { timeout: 240000 }, async () => {
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await openPage({ viewport: portrait, context });
  const session = await page.createCDPSession();
  const finger = new Finger(session);
  try {
    await startGame(page, finger);
    // Points by the debug keys (a phone with a keyboard plugged in), and a ball twice as steep.
    const press = async (chord) => {
      const keys = chord.split('+');
      for (const key of keys) await page.keyboard.down(key);
      for (const key of keys.reverse()) await page.keyboard.up(key);
    };
    await press('ControlLeft+KeyW');
    await press('AltLeft+Numpad1+Numpad8+Numpad5');
    await waitInPage(page, () => window.korvantis.state().debug_mode === 1, 3000, 'debug mode');
    await press('AltLeft+Numpad2+Numpad0+Numpad1');
    await press('AltLeft+Numpad2+Numpad5+Numpad1');
    // The paddle kept far left until every ball is lost; a drag also ends each wait after a lost ball.
    const box = await pictureBox(page);
    const away = () => finger.drag({ x: box.x + box.width * 0.9, y: box.y + box.height / 2 }, { x: box.x + 5, y: box.y + box.height / 2 }, 8);
    await away();
    const deadline = Date.now() + 200000;
    let last = await stateOf(page);
    while (!(await page.evaluate(() => window.korvantis.state().name_field_pos !== 0))) {
      if (Date.now() > deadline) throw new Error('no name entry within 200 s');
      await sleep(700);
      const now = await stateOf(page);
      if (now.frame_count === last.frame_count) await away();
      last = now;
    }
    await waitInPage(page, () => !document.getElementById('key-type').hidden, 3000, 'the TYPE key');
    assert.match(await page.$eval('#help', (e) => e.textContent), /type your name/);
    await sleep(300);

    // The first tap brings up the keyboard (the field takes the focus) and ends nothing.
    await finger.tap(box.x + box.width / 2, box.y + box.height / 2);
    await waitInPage(page, () => document.activeElement === document.getElementById('name-field'), 3000, 'the field focused');
    await sleep(300);
    const entry = await stateOf(page);
    assert.notEqual(entry.name_field_pos, 0, 'the name entry is still open');
    assert.equal(Buffer.from(entry.name_buffer).toString('latin1'), ' '.repeat(20), 'nothing was typed by the tap');

    await session.send('Input.insertText', { text: 'Ann' });
    await waitInPage(page, () => String.fromCharCode(...window.korvantis.state().name_buffer).startsWith('Ann'), 5000, 'the name in the field');
    // The phone keyboard's Enter.
    await session.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
    await waitInPage(page, () => window.korvantis.storedScores() !== null, 5000, 'the saved score file');
    await waitInPage(page, () => document.activeElement !== document.getElementById('name-field'), 5000, 'the keyboard put away');

    await page.reload();
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title after the reload');
    const names = (await stateOf(page)).high_scores.map((entry) => Buffer.from(entry.name).toString('latin1').trimEnd());
    assert.ok(names.includes('Ann'), `the table holds ${JSON.stringify(names)}`);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
    await context.close();
  }
});

test('a game in progress asks before the page is left; the title does not', { timeout: 60000 }, async () => {
  const page = await openPage({ viewport: portrait });
  const session = await page.createCDPSession();
  const finger = new Finger(session);
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.type());
    dialog.dismiss().catch(() => {});
  });
  try {
    const address = page.url();
    await startGame(page, finger);
    await sleep(1500);
    await page.evaluate(() => {
      location.href = 'about:blank';
    });
    await sleep(1000);
    assert.deepEqual(dialogs, ['beforeunload'], 'the page asked');
    assert.equal(page.url(), address, 'and stayed when told to');
  } finally {
    await page.done();
  }
  const title = await openPage({ viewport: portrait });
  title.on('dialog', (dialog) => {
    dialogs.push(dialog.type());
    dialog.dismiss().catch(() => {});
  });
  try {
    await new Finger(await title.createCDPSession()).tap(5, 5);
    await sleep(1500);
    await Promise.all([title.waitForNavigation({ timeout: 5000 }), title.evaluate(() => { location.href = 'about:blank'; })]);
    assert.deepEqual(dialogs, ['beforeunload'], 'no question at the title');
  } finally {
    await title.done();
  }
});

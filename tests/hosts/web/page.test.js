// The page as a player meets it, in headless chromium: picture, keys, scores, touch, the end, and the plain failures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync, mkdtempSync, existsSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { spawnSync } from 'node:child_process';
import { waitInPage, runNative, nativeGame, webDir, openPage as openPageOf, pictureBox, sharedBrowserAndSite, stateOf,
  waitForPlay } from './support.js';
import { decodeIndexedPng } from './png.js';
import { KeyboardOf } from './keys.js';

const pressTable = new URL('../presses.tsv', import.meta.url).pathname;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const shared = sharedBrowserAndSite();

const openPage = (options) => openPageOf(shared.chrome, shared.server, options);

async function press(page, chord) {
  const keys = chord.split('+');
  for (const key of keys) await page.keyboard.down(key);
  for (const key of keys.reverse()) await page.keyboard.up(key);
}


function recordedKeys(scriptText) {
  return scriptText.split('\n').filter((line) => / key /.test(line)).map((line) => Number(line.split(' ')[2]));
}
const recordingOf = async (page) =>
  Buffer.from((await page.evaluate(() => window.korvantis.readFile('/input.script'))) || []).toString('latin1');


async function downloadsInto(page) {
  const folder = mkdtempSync(join(tmpdir(), 'korvantis-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  return folder;
}

async function waitForFile(path, bytes, ms) {
  const deadline = Date.now() + ms;
  while (!(existsSync(path) && statSync(path).size === bytes)) {
    if (Date.now() > deadline) throw new Error(`${path}: no file of ${bytes} bytes within ${ms} ms`);
    await sleep(50);
  }
  return readFileSync(path);
}

test('the page loads only its own files and its title equals the native screenshot of the same moment', { timeout: 60000 }, async () => {
  const page = await openPage();
  try {
    const shot = await page.evaluate(() => ({ pixels: window.korvantis.canvasPixels(), at: window.korvantis.virtualMs() }));
    for (const path of shared.server.requests) assert.ok(existsSync(join(webDir, path)), `asked for ${path}`);
    const time = shot.at.toFixed(3);
    const native = await runNative(`${time} screenshot title.png\n${time} quit\n`);
    try {
      const expected = decodeIndexedPng(readFileSync(join(native, 'title.png')));
      const canvas = Buffer.from(shot.pixels, 'base64');
      assert.equal(canvas.length, expected.rgba.length);
      let differing = 0;
      for (let i = 0; i < canvas.length; ++i) if (canvas[i] !== expected.rgba[i]) ++differing;
      assert.equal(differing, 0, `canvas bytes that differ from the native screenshot at ${time} ms`);
    } finally {
      rmSync(native, { recursive: true, force: true });
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('the test hook answers, as for no game yet, while the game loads', { timeout: 30000 }, async () => {
  // Asked again and again from the moment the page makes the hook until the title stands.
  const page = await openPage({
    beforeDocument: () => {
      window.earlyAnswers = [];
      let hook;
      Object.defineProperty(window, 'korvantis', {
        get: () => hook,
        set: (value) => {
          hook = value;
          const ask = () => {
            try {
              const state = value.state();
              window.earlyAnswers.push(state ? 'state' : `${state} ${value.virtualMs()}`);
            } catch (error) {
              window.earlyAnswers.push(error.message);
            }
            if (value.firstPictureMs === null) setTimeout(ask, 1);
          };
          ask();
        },
      });
    },
  });
  try {
    const answers = await page.evaluate(() => window.earlyAnswers);
    assert.deepEqual(answers.filter((answer) => answer !== 'state' && answer !== 'null 0'), []);
    assert.equal(answers[0], 'null 0');
  } finally {
    await page.done();
  }
});

test('key presses give the keystrokes of the window\'s table, one keystroke per press', { timeout: 120000 }, async () => {
  const rows = readFileSync(pressTable, 'utf8').split('\n').filter((line) => line.trim() && !line.startsWith('#'));
  const page = await openPage({ query: '?record' });
  const session = await page.createCDPSession();
  try {
    for (const row of rows) {
      const [name, layout, numLock, keys, keystrokes] = row.split('\t');
      // Tab walks the page's buttons: the page keeps it (the game has no use for it).
      const pageKeeps = keys.split(/[ +]/).includes('Tab');
      const expected = keystrokes.trim() === '-' || pageKeeps ? [] : keystrokes.trim().split(' ').map(Number);
      const before = recordedKeys(await recordingOf(page)).length;
      await new KeyboardOf(session, { layout, numLock: numLock === 'on' }).play(keys);
      // Keys reach the machine at its next poll; wait for them, then a little more for strays.
      const deadline = Date.now() + 3000;
      while (recordedKeys(await recordingOf(page)).length < before + expected.length && Date.now() < deadline) await sleep(20);
      await sleep(150);
      const got = recordedKeys(await recordingOf(page)).slice(before);
      const hex = (codes) => codes.map((code) => '0x' + code.toString(16).toUpperCase().padStart(4, '0'));
      assert.deepEqual(hex(got), hex(expected), `row ${name} (${layout}, Num Lock ${numLock}): ${keys}`);
      // Tab left the focus on a button, where Enter and Space would press it.
      if (pageKeeps) await page.evaluate(() => document.activeElement.blur());
    }
  } finally {
    await page.done();
  }
});

test('real keys start a game, "s" switches the sound label, Esc ends the program, and "play again" starts afresh', { timeout: 60000 }, async () => {
  const page = await openPage();
  try {
    await press(page, 'Space');
    await sleep(300);
    await press(page, 'Space');
    const playing = await waitForPlay(page, 'after two spaces');
    assert.equal(playing.sound_enabled, 1);
    const panelOf = async () => {
      const pixels = Buffer.from(await page.evaluate(() => window.korvantis.canvasPixels()), 'base64');
      const rows = [];
      for (let y = 0; y < 200; ++y) rows.push(pixels.subarray((y * 320 + 200) * 4, (y * 320 + 320) * 4));
      return Buffer.concat(rows);
    };
    const panelBefore = await panelOf();
    await press(page, 'KeyS');
    await waitInPage(page, () => window.korvantis.state().sound_enabled === 0xfe, 3000, 'the sound switched off');
    await sleep(100);
    assert.ok(!panelBefore.equals(await panelOf()), 'the panel shows the new sound label');

    await press(page, 'Escape');
    await waitInPage(page, () => window.korvantis.ended, 5000, 'the end after Esc');
    const end = await page.evaluate(() => ({
      code: window.korvantis.exitCode,
      again: !document.getElementById('again').hidden,
      message: document.getElementById('message').textContent,
      picture: window.korvantis.canvasPixels(),
    }));
    assert.equal(end.code, 0);
    assert.ok(end.again, 'the page offers "play again"');
    assert.equal(end.message, 'Game ended.', 'the page says what happened');
    assert.ok(Buffer.from(end.picture, 'base64').some((byte, i) => i % 4 !== 3 && byte !== 0), 'the last picture stays');

    await page.click('#again');
    await waitInPage(page, () => window.korvantis && !window.korvantis.ended && window.korvantis.firstPictureMs !== null, 10000, 'the title after "play again"');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('a named high score survives a reload; "download scores" and the screen dump give the native game\'s bytes', { timeout: 180000 }, async () => {
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await openPage({ query: '?record', context });
  const downloads = await downloadsInto(page);
  let native = null;
  try {
    await press(page, 'Space');
    await sleep(300);
    await press(page, 'Space');
    await waitForPlay(page, 'the game for the high score');
    // The debug keys: unlocked, 8086 points, a screen dump.
    await press(page, 'ControlLeft+KeyW');
    await press(page, 'AltLeft+Numpad1+Numpad8+Numpad5');
    await waitInPage(page, () => window.korvantis.state().debug_mode === 1, 3000, 'debug mode');
    await press(page, 'AltLeft+Numpad2+Numpad0+Numpad0');
    await press(page, 'AltLeft+Numpad2+Numpad3+Numpad0');
    const dump = await waitForFile(join(downloads, 'level.dat'), 64000, 10000);
    // The paddle stays away on the left until every ball is lost.
    await page.keyboard.down('ShiftLeft');
    await waitInPage(page, () => window.korvantis.state().name_field_pos !== 0, 120000, 'the name entry after the game');
    await page.keyboard.up('ShiftLeft');
    for (const key of ['KeyW', 'KeyE', 'KeyB']) await press(page, key);
    await press(page, 'Enter');
    await waitInPage(page, () => window.korvantis.storedScores() !== null, 5000, 'the saved score file');
    const stored = Buffer.from(await page.evaluate(() => window.korvantis.storedScores()));
    assert.equal(stored.length, 336);

    await page.click('#download');
    const downloaded = await waitForFile(join(downloads, 'vostrum.dat'), 336, 10000);
    assert.ok(downloaded.equals(stored), '"download scores" gives the stored file');

    // The same input, replayed by the native game, writes the same files.
    const recording = await recordingOf(page);
    const lastTime = Math.max(...recording.split('\n').filter((l) => /^\d/.test(l)).map((l) => Number(l.split(' ')[0])));
    native = await runNative(`${recording}${(lastTime + 2000).toFixed(3)} state final.json\n`, 120000);
    assert.ok(readFileSync(join(native, 'vostrum.dat')).equals(downloaded), 'the native game writes the same 336 bytes');
    assert.ok(readFileSync(join(native, 'level.dat')).equals(dump), 'the native game dumps the same screen');

    await page.reload();
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title after the reload');
    const best = (await stateOf(page)).high_scores[0];
    assert.equal(Buffer.from(best.name).toString('latin1').trimEnd(), 'web');
    assert.ok(best.score >= 8086, `the best score is ${best.score}`);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
    await context.close();
    rmSync(downloads, { recursive: true, force: true });
    if (native) rmSync(native, { recursive: true, force: true });
  }
});

test('"load scores" takes a score file from the player and the game starts with it', { timeout: 60000 }, async () => {
  // A table made by the native game: the recorded high-score entry.
  const native = await runNative(readFileSync(new URL('../../replays/high_score_entry.script', import.meta.url), 'utf8'));
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await openPage({ context });
  try {
    const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 5000 }), page.click('#load')]);
    // The game reads the file only at its start: the page starts it afresh.
    await Promise.all([page.waitForNavigation({ timeout: 10000 }), chooser.accept([join(native, 'vostrum.dat')])]);
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title after loading scores');
    const best = (await stateOf(page)).high_scores[0];
    assert.equal(Buffer.from(best.name).toString('latin1').trimEnd(), 'K pay');
    assert.equal(best.score, 195);
    assert.match(await page.$eval('#message', (e) => e.textContent), /Scores loaded from vostrum\.dat/);
  } finally {
    await page.done();
    await context.close();
    rmSync(native, { recursive: true, force: true });
  }
});

test('a click captures the pointer, whose motion counts mickeys on the window\'s scale; the first Esc only lets it go, the next reaches the game', { timeout: 60000 }, async () => {
  const page = await openPage({ query: '?record' });
  try {
    await page.mouse.click(480, 300);
    await waitInPage(page, () => document.pointerLockElement !== null && !document.pointerLockElement.hidden, 3000, 'the pointer lock');
    const lines = async () => (await recordingOf(page)).split('\n');
    await sleep(100);
    assert.equal((await lines()).filter((line) => / click$/.test(line)).length, 1, 'the click reached the game');
    for (let i = 1; i <= 20; ++i) {
      await page.mouse.move(480 + 10 * i, 300);
      await sleep(10);
    }
    await sleep(300);
    const mickeys = (await lines()).filter((line) => / mouse /.test(line)).reduce((sum, line) => sum + Number(line.split(' ')[2]), 0);
    assert.equal(mickeys, 2 * 200, '200 pixels of motion');
    await press(page, 'Escape');
    await waitInPage(page, () => document.pointerLockElement === null, 3000, 'the pointer let go');
    await sleep(200);
    assert.deepEqual(recordedKeys(await recordingOf(page)), [], 'the browser\'s Esc is not the game\'s');
    await press(page, 'Escape');
    await sleep(200);
    assert.deepEqual(recordedKeys(await recordingOf(page)), [0x011b], 'the next Esc reached the game');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

// A recorded game's mouse figures (reports a second, the p95 gap, the frames
// whose aim saw a direction), from the native replay of the recording.
const mousePaceTool = process.env.KORVANTIS_MOUSE_PACE || join(dirname(nativeGame), 'tests/hosts/window/korvantis_mouse_pace');
function mouseFiguresOf(recording) {
  const folder = mkdtempSync(join(tmpdir(), 'korvantis-mouse-'));
  try {
    writeFileSync(join(folder, 'mouse.script'), recording);
    const run = spawnSync(mousePaceTool, [join(folder, 'mouse.script'), folder], { encoding: 'utf8', timeout: 60000 });
    if (run.status !== 0) throw new Error(`${mousePaceTool}: ${run.error || run.stderr}`);
    return JSON.parse(run.stdout);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test('a mouse moved steadily at 125 Hz reaches the game at its own pace, and the aim sees it move', { timeout: 90000 }, async (t) => {
  const page = await openPage({ query: '?record' });
  try {
    // The click takes the pointer and goes on from the title; a key from the legend page.
    await page.mouse.click(480, 300);
    await waitInPage(page, () => document.pointerLockElement !== null, 3000, 'the pointer lock');
    await sleep(300);
    await press(page, 'Space');
    await waitForPlay(page, 'the game for the mouse');
    // The hand as the page saw it: the time stamp of every motion event.
    await page.evaluate(() => {
      window.motionStamps = [];
      const type = 'onpointerrawupdate' in window ? 'pointerrawupdate' : 'pointermove';
      document.addEventListener(type, (event) => {
        for (const one of event.getCoalescedEvents ? event.getCoalescedEvents() : [event]) window.motionStamps.push(one.timeStamp);
      });
    });
    // 8 mickeys an event, every 8 ms: left from the serve, then back and forth. Each event
    // carries the time it is meant for, as a mouse's own report would, so that a busy
    // machine that sends it late does not make the hand unsteady. DevTools answers a
    // move only once the page has had it, a frame later: the moves go out unanswered.
    const devtools = await page.createCDPSession();
    const answers = [];
    let x = 480;
    let sent = 0;
    const start = performance.now();
    const startEpochMs = Date.now();
    const move = async (dx, seconds) => {
      for (let i = 0; i < Math.round(seconds * 125); ++i) {
        x += dx;
        const timestamp = (startEpochMs + sent * 8) / 1000;
        answers.push(devtools.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y: 300, timestamp }));
        const wait = start + ++sent * 8 - performance.now();
        if (wait > 0) await sleep(wait);
      }
    };
    await move(-4, 0.45);
    for (let leg = 0; leg < 5; ++leg) await move(leg % 2 === 0 ? 4 : -4, 0.8);
    await Promise.all(answers);
    await sleep(300);
    const figures = mouseFiguresOf(await recordingOf(page));
    const stamps = await page.evaluate(() => window.motionStamps);
    const spans = new Set(stamps.map((ms) => Math.floor(ms / 10)));
    figures.hand_events = stamps.length;
    figures.hand_spans_per_second = spans.size / ((stamps[stamps.length - 1] - stamps[0]) / 1000);
    t.diagnostic(JSON.stringify(figures));
    // A hand that a busy machine held up leaves spans without motion, which no report can fill.
    const hand = `; the hand filled ${figures.hand_spans_per_second.toFixed(1)} spans of 10 ms a second`;
    assert.ok(figures.frames_off_the_bounds >= 300, `too few frames of play to tell: ${figures.frames_off_the_bounds}`);
    assert.ok(figures.reports_per_second >= 90, `${figures.reports_per_second} reports a second${hand}`);
    assert.ok(figures.p95_gap_ms <= 12, `p95 gap ${figures.p95_gap_ms} ms${hand}`);
    assert.ok(figures.aim_percent >= 95, `aimed in ${figures.aim_percent} % of the frames off the bounds${hand}`);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('the fullscreen button and Alt+Enter switch fullscreen, and the picture keeps 4:3 at the largest size', { timeout: 30000 }, async () => {
  const page = await openPage({ query: '?record' });
  try {
    const { width, height } = await pictureBox(page);
    assert.ok(Math.abs(width * 3 - height * 4) <= 4, `the picture is ${width}x${height}`);
    const stage = await page.$eval('#stage', (e) => [e.clientWidth, e.clientHeight]);
    assert.ok(Math.abs(width - stage[0]) <= 1 || Math.abs(height - stage[1]) <= 1, 'the picture fills the stage one way');
    await page.click('#fullscreen');
    await waitInPage(page, () => document.fullscreenElement === document.documentElement, 3000, 'fullscreen');
    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter');
    await page.keyboard.up('AltLeft');
    await waitInPage(page, () => document.fullscreenElement === null, 3000, 'fullscreen left');
    await sleep(200);
    assert.deepEqual(recordedKeys(await recordingOf(page)), [], 'Alt+Enter is the page\'s, not the game\'s');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('a touch drag steers the paddle and a tap is a click', { timeout: 60000 }, async () => {
  const page = await openPage({ touch: true });
  try {
    const box = await pictureBox(page);
    // A tap goes on from the title and from the legend page, as a click does.
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await sleep(300);
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    const start = await waitForPlay(page, 'after two taps');
    const y = box.y + box.height * 0.9;
    let x = box.x + box.width * 0.3;
    await page.touchscreen.touchStart(x, y);
    // 60 game pixels to the right, in steps.
    for (let i = 0; i < 20; ++i) {
      x += (box.width / 320) * 3;
      await page.touchscreen.touchMove(x, y);
      await sleep(15);
    }
    await page.touchscreen.touchEnd();
    await sleep(200);
    const after = await stateOf(page);
    assert.ok(after.paddle_x >= start.paddle_x + 40, `the paddle moved from ${start.paddle_x} to ${after.paddle_x}`);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('without WebAssembly the page says so plainly and loads nothing more', { timeout: 30000 }, async () => {
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await context.newPage();
  try {
    await page.evaluateOnNewDocument(() => {
      delete window.WebAssembly;
    });
    const asked = [];
    page.on('request', (request) => asked.push(new URL(request.url()).pathname));
    await page.goto(`${shared.server.url}index.html`);
    await sleep(300);
    assert.match(await page.$eval('#status', (e) => e.textContent), /no WebAssembly/);
    assert.deepEqual(asked.filter((path) => /korvantis\.(js|wasm)$/.test(path)), []);
  } finally {
    await page.close();
    await context.close();
  }
});

test('without a canvas to draw on, the game\'s own message shows with its umlauts and the program ends', { timeout: 30000 }, async () => {
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await context.newPage();
  try {
    await page.evaluateOnNewDocument(() => {
      HTMLCanvasElement.prototype.getContext = () => null;
    });
    await page.goto(`${shared.server.url}index.html`);
    await waitInPage(page, () => window.korvantis && window.korvantis.ended, 10000, 'the end of the program');
    const output = (await page.evaluate(() => window.korvantis.output)).join('\n');
    assert.match(output, /Videomodus &h13 kann nicht eingeschaltet werden\./);
    assert.match(output, /Grafikkarte benötigt\.\nBitte eine Taste drücken\./);
    assert.equal(await page.$eval('#again', (e) => e.hidden), false, '"play again" is offered');
    assert.equal(await page.$eval('#stage', (e) => e.offsetHeight), 0, 'no empty picture stands beside it');
  } finally {
    await page.close();
    await context.close();
  }
});

test('a silent speaker lets the sound sleep without stopping it, and the demo\'s first tone wakes it', { timeout: 90000 }, async () => {
  const page = await openPage();
  try {
    // A click on the bar, beside the buttons, is a gesture the game does not see.
    await page.mouse.click(900, 745);
    await waitInPage(page, () => window.korvantis.audioRunning, 5000, 'the sound after the click');
    await waitInPage(page, () => window.korvantis.audioState() === 'suspended', 5000, 'the sound asleep on the silent title');
    assert.equal(await page.evaluate(() => window.korvantis.audioRunning), true, 'asleep still counts as running');
    await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
    await waitInPage(page, () => window.korvantis.audioState() === 'running', 20000, 'the sound awake at a tone');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('without an audio worklet the speaker plays from the page\'s own thread, the game\'s tones in it', { timeout: 90000 }, async () => {
  const page = await openPage({
    beforeDocument: () => {
      delete window.AudioWorkletNode;
      const create = AudioContext.prototype.createScriptProcessor;
      AudioContext.prototype.createScriptProcessor = function (...args) {
        window.speakerNode = create.apply(this, args);
        return window.speakerNode;
      };
    },
  });
  try {
    await page.mouse.click(900, 745);
    await waitInPage(page, () => window.korvantis.audioRunning && window.speakerNode, 5000, 'the sound after the click');
    await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
    // What the node gives the speaker, asked for as the browser asks for it.
    await waitInPage(page, () => {
      const out = new Float32Array(1024);
      window.speakerNode.onaudioprocess({ outputBuffer: { getChannelData: () => out } });
      return out.some((sample) => sample !== 0) && out.every((sample) => Math.abs(sample) <= 1);
    }, 30000, 'a tone of the demo in the node');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('sound starts at the first key, and a hidden tab freezes the clock until it is shown again', { timeout: 60000 }, async () => {
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await openPage({ context });
  try {
    const hint = () => page.$eval('#hint', (e) => (e.hidden ? null : e.textContent));
    assert.equal(await hint(), 'click for sound');
    assert.equal(await page.evaluate(() => window.korvantis.audioRunning), false);
    await press(page, 'Space');
    await waitInPage(page, () => window.korvantis.audioRunning, 5000, 'the sound after the first key');
    assert.equal(await hint(), null, 'the hint is gone');

    const other = await context.newPage();
    await other.bringToFront();
    await waitInPage(page, () => document.hidden, 5000, 'the tab hidden');
    const hiddenAt = await page.evaluate(() => window.korvantis.virtualMs());
    await sleep(1000);
    const stillAt = await page.evaluate(() => window.korvantis.virtualMs());
    assert.ok(stillAt - hiddenAt < 150, `the clock moved ${stillAt - hiddenAt} ms while hidden`);
    await page.bringToFront();
    await waitInPage(page, () => !document.hidden, 5000, 'the tab shown');
    await sleep(500);
    const shownAt = await page.evaluate(() => window.korvantis.virtualMs());
    assert.ok(shownAt - stillAt > 300 && shownAt - stillAt < 700, `the clock went on ${shownAt - stillAt} ms in half a second`);
    await other.close();
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
    await context.close();
  }
});

test('the still title lets the page sleep, and the demo draws one picture a display refresh', { timeout: 90000 }, async () => {
  const page = await openPage();
  try {
    const counts = () => page.evaluate(() => ({ pictures: window.korvantis.picturesDrawn, turns: window.korvantis.turnsTaken }));
    const titleBefore = await counts();
    await sleep(1000);
    const titleAfter = await counts();
    assert.equal(titleAfter.pictures - titleBefore.pictures, 0, 'nothing is drawn while the title stands');
    // It wakes at the end of each pass of its wait, far less often than the display refreshes.
    assert.ok(titleAfter.turns - titleBefore.turns < 30, `${titleAfter.turns - titleBefore.turns} turns in a second of the title`);

    await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
    await sleep(200);
    const refreshMs = await page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame((first) => requestAnimationFrame((second) => resolve(second - first)))));
    // Counted in the page, over a second of its own clock.
    const demo = await page.evaluate(() => new Promise((resolve) => {
      const picturesBefore = window.korvantis.picturesDrawn;
      const startedAt = performance.now();
      setTimeout(() => resolve({
        pictures: window.korvantis.picturesDrawn - picturesBefore,
        ms: performance.now() - startedAt,
      }), 1000);
    }));
    assert.ok(demo.pictures >= 40, `${demo.pictures} pictures in a second of the demo`);
    // A picture a refresh at most (a late timer may carry one over the edge).
    const refreshes = demo.ms / refreshMs;
    assert.ok(demo.pictures <= refreshes + 2, `${demo.pictures} pictures in ${refreshes.toFixed(1)} refreshes`);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('where the browser gives no animation frames, the game still keeps time and draws', { timeout: 60000 }, async () => {
  const page = await openPage({
    beforeDocument: () => {
      window.requestAnimationFrame = () => 0;
    },
  });
  try {
    await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
    const run = await page.evaluate(() => new Promise((resolve) => {
      const before = { virtualMs: window.korvantis.virtualMs(), pictures: window.korvantis.picturesDrawn,
        turns: window.korvantis.turnsTaken, realMs: performance.now() };
      setTimeout(() => resolve({
        virtualMs: window.korvantis.virtualMs() - before.virtualMs,
        pictures: window.korvantis.picturesDrawn - before.pictures,
        turns: window.korvantis.turnsTaken - before.turns,
        realMs: performance.now() - before.realMs,
      }), 1000);
    }));
    const speed = run.virtualMs / run.realMs;
    assert.ok(speed > 0.8 && speed < 1.2, `the clock ran at ${speed.toFixed(2)} of real time`);
    assert.ok(run.pictures >= 30, `${run.pictures} pictures in a second of the demo`);
    assert.ok(run.turns <= 80, `${run.turns} turns in a second`);
  } finally {
    await page.done();
  }
});

// The picture as the window's default path shows it: nearest neighbour to the whole multiple above,
// then linear down to the size, sampled at pixel centres with the edge pixels held.
function windowScaled(rgba, upWidth, upHeight, width, height) {
  const taps = (up, target, n) => Array.from({ length: target }, (_, i) => {
    const at = Math.min(up - 1, Math.max(0, ((i + 0.5) * up) / target - 0.5));
    const first = Math.floor(at);
    return { a: Math.floor(first / n), b: Math.floor(Math.min(up - 1, first + 1) / n), weight: at - first };
  });
  const n = upWidth / 320;
  const across = taps(upWidth, width, n);
  const down = taps(upHeight, height, n);
  const out = new Float64Array(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const ty = down[y];
    for (let x = 0; x < width; ++x) {
      const tx = across[x];
      for (let c = 0; c < 3; ++c) {
        const at = (row, column) => rgba[(row * 320 + column) * 4 + c];
        const top = at(ty.a, tx.a) * (1 - tx.weight) + at(ty.a, tx.b) * tx.weight;
        const bottom = at(ty.b, tx.a) * (1 - tx.weight) + at(ty.b, tx.b) * tx.weight;
        out[(y * width + x) * 3 + c] = top * (1 - ty.weight) + bottom * ty.weight;
      }
    }
  }
  return out;
}

test('even pixels by default, as the window shows them; "pixels: whole" takes whole factors, and the page keeps the choice', { timeout: 60000 }, async () => {
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await openPage({ context, viewport: { width: 1280, height: 800 } });
  try {
    const shoot = async () => {
      const box = await pictureBox(page);
      return { box, png: await page.screenshot({ clip: box, encoding: 'binary' }) };
    };
    const layout = await page.evaluate(() => window.korvantis.layout);
    assert.ok(Math.abs(layout.w * 3 - layout.h * 4) <= 4, `the picture is ${layout.w}x${layout.h}`);
    const { box, png } = await shoot();
    assert.equal(box.width, layout.w);
    const rgba = Buffer.from(await page.evaluate(() => window.korvantis.canvasPixels()), 'base64');
    const expected = windowScaled(rgba, layout.upWidth, layout.upHeight, layout.w, layout.h);
    const got = await page.evaluate(async (base64) => {
      const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
      const canvas = new OffscreenCanvas(image.width, image.height);
      const c = canvas.getContext('2d');
      c.drawImage(image, 0, 0);
      return Array.from(c.getImageData(0, 0, image.width, image.height).data);
    }, Buffer.from(png).toString('base64'));
    let worst = 0;
    let off = 0;
    for (let i = 0; i < layout.w * layout.h; ++i) {
      for (let c = 0; c < 3; ++c) {
        const difference = Math.abs(got[i * 4 + c] - expected[i * 3 + c]);
        worst = Math.max(worst, difference);
        if (difference > 3) ++off;
      }
    }
    assert.ok(off <= layout.w * layout.h * 3 * 0.001, `${off} channels differ by more than 3 from the window's picture (worst ${worst})`);

    await page.click('#pixels');
    assert.equal(await page.$eval('#pixels', (e) => e.textContent), 'pixels: whole');
    const whole = await pictureBox(page);
    assert.ok(Number.isInteger(whole.width / 320) && Number.isInteger(whole.height / 200), `whole factors: ${whole.width}x${whole.height}`);
    await page.reload();
    await waitInPage(page, () => window.korvantis && window.korvantis.firstPictureMs !== null, 10000, 'the title after the reload');
    assert.deepEqual(await pictureBox(page), whole, 'the choice is kept');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
    await context.close();
  }
});

// The sizes the picture is seen at: desktops, and phones either way up at twice the pixels.
const pictureSizes = [
  { name: '1280x800', viewport: { width: 1280, height: 800 } },
  { name: '1920x1080', viewport: { width: 1920, height: 1080 } },
  { name: '1280x800 at 1.5', viewport: { width: 1280, height: 800, deviceScaleFactor: 1.5 } },
  { name: 'portrait phone', viewport: { width: 390, height: 844, deviceScaleFactor: 2 } },
  { name: 'landscape phone', viewport: { width: 844, height: 390, deviceScaleFactor: 2 } },
];

test('in the demo the canvas shows the game\'s whole picture at every size, though only the changed parts are put', { timeout: 120000 }, async () => {
  const context = await shared.chrome.browser.createBrowserContext();
  const page = await openPage({ context });
  try {
    await waitInPage(page, () => window.korvantis.state().demo_mode === 1, 60000, 'the demo');
    for (const pixels of ['even', 'whole']) {
      if (pixels === 'whole') await page.click('#pixels');
      for (const size of pictureSizes) {
        const what = `${size.name}, pixels: ${pixels}`;
        await page.setViewport(size.viewport);
        await sleep(300);
        for (let look = 0; look < 3; ++look) {
          const before = await page.evaluate(() => window.korvantis.picturesDrawn);
          await sleep(200);
          const after = await page.evaluate(() => ({ drawn: window.korvantis.picturesDrawn, stale: window.korvantis.stalePixels() }));
          assert.ok(after.drawn - before >= 5, `${what}: ${after.drawn - before} pictures in 200 ms`);
          assert.equal(after.stale, 0, `${what}: pixels of the canvas that differ from the game's picture`);
        }
      }
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
    await context.close();
  }
});

test('the keyboard reaches the page\'s buttons with Tab; Esc gives the keys back to the game, and messages are announced', { timeout: 60000 }, async () => {
  const page = await openPage({ query: '?record' });
  try {
    await press(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'fullscreen');
    await press(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pixels');
    await press(page, 'Enter');
    assert.equal(await page.$eval('#pixels', (e) => e.textContent), 'pixels: whole');
    await press(page, 'Escape');
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true, 'the focus left the button');
    await press(page, 'Space');
    await sleep(300);
    assert.deepEqual(recordedKeys(await recordingOf(page)), [0x3920], 'Tab, Enter and Esc were the page\'s; Space the game\'s');
    const named = await page.evaluate(() => ({
      canvas: document.getElementById('screen').getAttribute('aria-label'),
      live: document.getElementById('message').getAttribute('aria-live'),
      status: document.getElementById('status').getAttribute('role'),
    }));
    assert.match(named.canvas, /KORVANTIS/);
    assert.equal(named.live, 'polite');
    assert.equal(named.status, 'status');
    assert.match(await page.$eval('#help', (e) => e.textContent), /Shift keys: steer/);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

test('a gamepad through the Gamepad API: A goes on, the stick steers, RB switches the sound, Back ends the game', { timeout: 60000 }, async () => {
  const page = await openPage({
    query: '?record',
    beforeDocument: () => {
      const button = () => ({ pressed: false, touched: false, value: 0 });
      window.fakePad = { id: 'stub pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
        axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, button) };
      Object.defineProperty(Navigator.prototype, 'getGamepads', { value: () => [window.fakePad, null, null, null] });
    },
  });
  const setButton = (index, pressed) => page.evaluate((i, down) => {
    window.fakePad.buttons[i] = { pressed: down, touched: down, value: down ? 1 : 0 };
  }, index, pressed);
  const pressButton = async (index) => {
    await setButton(index, true);
    await sleep(100);
    await setButton(index, false);
    await sleep(100);
  };
  try {
    assert.match(await page.$eval('#help', (e) => e.textContent), /Pad: stick or d-pad steers/);
    await pressButton(0);
    await sleep(300);
    await pressButton(0);
    const start = await waitForPlay(page, 'after two presses of A');
    assert.equal((await recordingOf(page)).split('\n').filter((line) => / click$/.test(line)).length, 2, 'A is a click');
    await page.evaluate(() => { window.fakePad.axes[0] = 1; });
    await sleep(500);
    await page.evaluate(() => { window.fakePad.axes[0] = 0; });
    await sleep(200);
    const moved = await stateOf(page);
    assert.ok(moved.paddle_x >= start.paddle_x + 40, `the paddle moved from ${start.paddle_x} to ${moved.paddle_x}`);
    await pressButton(5);
    await waitInPage(page, () => window.korvantis.state().sound_enabled === 0xfe, 3000, 'the sound switched off');
    await pressButton(8);
    await waitInPage(page, () => window.korvantis.ended, 5000, 'the end after Back');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.done();
  }
});

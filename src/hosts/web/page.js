// The page around the game: picture, keyboard, mouse, touch, gamepads, sound, files, fullscreen, and the hook for tests.
// Emscripten puts this file in front of korvantis.js, in the same scope as Module.
(function () {
  'use strict';

  const scoreFile = 'vostrum.dat';
  const storagePrefix = 'korvantis/';
  // The largest score file the page takes: anything bigger is not one.
  const largestScoreUpload = 64 * 1024;
  const scoreFileBytes = 336;
  // A touch that moves less than this (CSS pixels) and ends this soon is a tap.
  const tapSlopPixels = 10;
  const tapMilliseconds = 300;
  const mickeysPerGamePixel = 8;
  // The audio node starts playing once it holds this much, and drops the
  // oldest samples beyond the most it keeps (48 kHz samples).
  const audioStartSamples = 1440;
  const audioMostSamples = 7200;
  // A speaker silent this long lets the audio context sleep: the browser's
  // audio threads then cost nothing until the next tone wakes it.
  const audioSleepAfterMs = 250;

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const scaledCanvas = $('scaled');
  const stage = $('stage');
  const nameField = $('name-field');
  const query = new URLSearchParams(location.search);
  const scriptName = query.get('script');
  const testMode = scriptName !== null;
  // A level set: the one a link carries in its fragment, else ?levels=FILE beside the page.
  const levelLink = location.hash.startsWith('#levels=') ? location.hash : null;
  const levelsName = levelLink ? null : query.get('levels');
  // ?edit=NAME: the level editor on the set of that name in the browser's storage.
  const editName = query.has('edit') ? query.get('edit') || 'levels.txt' : null;
  // The name the editor's set is kept under: the link's own when it opens a link.
  let editedName = editName;
  // Files beside the page are asked for by plain names only: nothing outside its own folder.
  const plainFileName = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;

  const hook = {
    testMode: testMode,
    ended: false,
    exitCode: null,
    picturesDrawn: 0,
    turnsTaken: 0,
    firstPictureMs: null,
    screenshots: {},
    output: [],
    downloads: [],
    audioRunning: false,
    audioState: () => (audio.context ? audio.context.state : null),
    // Before the runtime is up its exports exist but throw; these answer as for no game yet.
    virtualMs: () => (Module.calledRun ? Module._web_virtual_ms() : 0),
    readFile: (name) => {
      try {
        return Array.from(FS.readFile(name));
      } catch (e) {
        return null;
      }
    },
    // The 320x200 picture as the canvas shows it: the scaled one read at each game pixel's centre.
    canvasPixels: () => base64Of(shownPixels()),
    // Pixels of the canvas shown that differ from the game's picture as of
    // its last put (the scaled one, where it scales): the puts of changed
    // parts left nothing stale.
    stalePixels: () => {
      const width = scaled.on ? scaled.width : 320;
      const height = scaled.on ? scaled.height : 200;
      const shown = (scaled.on ? scaled.context : context).getImageData(0, 0, width, height).data;
      const made = scaled.on ? imageOver(Module._web_scaled_rgba(), width, height, null).data : smallImage().data;
      let stale = 0;
      for (let i = 0; i < shown.length; i += 4)
        if (shown[i] !== made[i] || shown[i + 1] !== made[i + 1] || shown[i + 2] !== made[i + 2]) ++stale;
      return stale;
    },
    // The game record, as the script's `state` command writes it.
    state: () => {
      const pointer = Module.calledRun ? Module._web_write_state() : 0;
      if (!pointer) return null;
      const path = UTF8ToString(pointer);
      const text = FS.readFile(path, { encoding: 'utf8' });
      FS.unlink(path);
      return JSON.parse(text);
    },
    storedScores: () => {
      const bytes = storedFile(scoreFile);
      return bytes ? Array.from(bytes) : null;
    },
    // Any file the game keeps in the browser's storage, by name.
    storedFile: (name) => {
      const bytes = storedFile(name);
      return bytes ? Array.from(bytes) : null;
    },
    storedNames: () => {
      const names = [];
      try {
        for (let i = 0; i < localStorage.length; ++i) {
          const key = localStorage.key(i);
          if (key.startsWith(storagePrefix)) names.push(key.slice(storagePrefix.length));
        }
      } catch (e) {}
      return names;
    },
    // The link of the level set in force, once there is one.
    shareLink: () => {
      if (!shareFragment) return null;
      const editing = editedName !== null ? '?edit=' + encodeURIComponent(editedName) : '';
      return location.origin + location.pathname + editing + shareFragment;
    },
    wasmBytes: () => (typeof HEAPU8 === 'object' ? HEAPU8.length : 0),
  };
  window.korvantis = hook;

  function base64Of(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function bytesOfBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function say(text) {
    $('message').textContent = text;
  }

  // The line over the picture while there is none: loading, or why it never came.
  function showStatus(text) {
    const status = $('status');
    status.textContent = text;
    status.hidden = text === '';
  }

  // Where the page puts a player's level set in the game's memory, and the
  // name the player knows it by, for the game's lines about it.
  const setPlaces = [];

  function inPlayersWords(text) {
    for (const place of setPlaces) {
      text = text.split(place.path + ':').map((part, i) => {
        if (i === 0) return part;
        // FILE:LINE:COLUMN: as the game names a mistake in a set.
        const at = /^(\d+):(\d+):/.exec(part);
        if (!at) return place.name + ':' + part;
        return (place.link ? `${place.name}, line ${at[1]}, column ${at[2]}:`
                           : `${place.name}:${at[1]}:${at[2]}:`) + part.slice(at[0].length);
      }).join('');
      text = text.split(place.path).join(place.name);
    }
    return text;
  }

  function showOutput(text) {
    // The page's console is the game's terminal: its DOS text comes as UTF-8
    // already, with DOS line ends, whose carriage returns show as nothing.
    text = inPlayersWords(text.replace(/\r/g, ''));
    hook.output.push(text);
    const panel = $('console');
    panel.textContent += text + '\n';
    panel.hidden = false;
  }

  // ---- Picture ----

  let context = null;
  let drawing = false;
  // Even pixels: where no whole multiple fits, the game scales the picture to
  // the device pixels it takes, as the window's default path does (nearest
  // neighbour to the whole multiple above, then linear down), and a canvas of
  // exactly that size shows it: the browser scales nothing, and only the
  // seams between two game pixels may blend. With whole pixels (or where the
  // size is a whole multiple already), the 320x200 canvas is shown, enlarged
  // crisply by the browser. Either way only the rows that changed are put.
  const scaled = { context: null, on: false, width: 0, height: 0 };
  // ImageData over the game's own memory, so a put reads the pixels where
  // the game wrote them; made again when the memory grows (or the size changes).
  const images = { small: null, scaled: null };
  const pixelsSetting = storagePrefix + 'pixels';
  let wholePixels = false;
  try {
    wholePixels = localStorage.getItem(pixelsSetting) === 'whole';
  } catch (e) {}

  function imageOver(pointer, width, height, made) {
    const buffer = Module.HEAPU8.buffer;
    if (made && made.data.buffer === buffer && made.data.byteOffset === pointer && made.width === width &&
        made.height === height)
      return made;
    return new ImageData(new Uint8ClampedArray(buffer, pointer, width * height * 4), width, height);
  }

  const smallImage = () => (images.small = imageOver(Module._web_picture_rgba(), 320, 200, images.small));

  function shownPixels() {
    if (!scaled.on) return context.getImageData(0, 0, 320, 200).data;
    const shown = scaled.context.getImageData(0, 0, scaled.width, scaled.height).data;
    const pixels = new Uint8Array(320 * 200 * 4);
    for (let y = 0; y < 200; ++y) {
      const row = Math.floor(((y + 0.5) * scaled.height) / 200);
      for (let x = 0; x < 320; ++x) {
        const at = (row * scaled.width + Math.floor(((x + 0.5) * scaled.width) / 320)) * 4;
        pixels.set(shown.subarray(at, at + 4), (y * 320 + x) * 4);
      }
    }
    return pixels;
  }

  function touchDevice() {
    return navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
  }

  // Where the picture goes in `width` x `height` device pixels: the window's
  // own rule, from the game's code; until that is loaded, the largest 4:3.
  function pictureLayout(width, height) {
    if (Module.calledRun && Module._web_picture_layout) {
      const at = Module._web_picture_layout(width, height, wholePixels ? 1 : 0) >> 2;
      const [x, y, w, h, upWidth, upHeight] = Module.HEAP32.subarray(at, at + 6);
      return { x, y, w, h, upWidth, upHeight };
    }
    const w = Math.min(width, Math.floor(height * 4 / 3));
    const h = Math.floor(w * 3 / 4);
    return { x: (width - w) >> 1, y: (height - h) >> 1, w, h, upWidth: w, upHeight: h };
  }

  // The page's parts: the picture, and on a touch screen the keys, below the
  // picture or in the bands beside it, whichever leaves the larger picture.
  const padBelowLeast = 200;
  const padBesideLeast = 140;

  function layOut() {
    const touch = touchDevice();
    const body = document.body;
    body.classList.toggle('touch', touch);
    if (touch) {
      const width = window.innerWidth;
      const height = window.innerHeight;
      const belowWidth = Math.min(width, Math.floor((height - padBelowLeast) * 4 / 3));
      const besideWidth = Math.min(width - 2 * padBesideLeast, Math.floor(height * 4 / 3));
      const below = belowWidth >= besideWidth;
      body.classList.toggle('below', below);
      body.classList.toggle('beside', !below);
      stage.style.height = below ? Math.floor(belowWidth * 3 / 4) + 'px' : '';
      stage.style.width = below ? '' : besideWidth + 'px';
    }
    fitCanvas();
    drawKeys();
  }

  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const box = stage.getBoundingClientRect();
    // In device pixels, from the device pixel the stage starts on.
    const left = Math.round(box.left * ratio);
    const top = Math.round(box.top * ratio);
    const layout = pictureLayout(Math.round(box.right * ratio) - left, Math.round(box.bottom * ratio) - top);
    hook.layout = layout;
    const place = (element) => {
      element.style.left = (left + layout.x) / ratio - box.left + 'px';
      element.style.top = (top + layout.y) / ratio - box.top + 'px';
      element.style.width = layout.w / ratio + 'px';
      element.style.height = layout.h / ratio + 'px';
    };
    const crispAlready = layout.upWidth === layout.w && layout.upHeight === layout.h;
    const scale = !!context && !crispAlready;
    if (scale && (scaledCanvas.width !== layout.w || scaledCanvas.height !== layout.h)) {
      scaledCanvas.width = layout.w;
      scaledCanvas.height = layout.h;
    }
    if (scale && !scaled.context) scaled.context = scaledCanvas.getContext('2d', { alpha: false, desynchronized: true });
    const width = scale ? layout.w : 0;
    const height = scale ? layout.h : 0;
    if (context && Module.calledRun && (scale !== scaled.on || scaled.width !== width || scaled.height !== height)) {
      scaled.on = scale;
      scaled.width = width;
      scaled.height = height;
      Module._web_scale_picture(width, height, layout.upWidth, layout.upHeight);
      // The whole picture at its new size now, not at the game's next turn.
      if (drawing) drawChanges();
    }
    canvas.hidden = !context || scale;
    scaledCanvas.hidden = !scale;
    place(scale ? scaledCanvas : canvas);
  }

  // The canvas the player sees, which takes the mouse.
  const shownCanvas = () => (scaled.on ? scaledCanvas : canvas);

  function setWholePixels(whole) {
    wholePixels = whole;
    try {
      localStorage.setItem(pixelsSetting, whole ? 'whole' : 'even');
    } catch (e) {}
    const button = $('pixels');
    button.textContent = whole ? 'pixels: whole' : 'pixels: even';
    button.setAttribute('aria-pressed', whole ? 'true' : 'false');
    fitCanvas();
  }

  function noteDrawn() {
    ++hook.picturesDrawn;
    if (hook.firstPictureMs === null) {
      const data = smallImage().data;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] | data[i + 1] | data[i + 2]) {
          hook.firstPictureMs = performance.now();
          showStatus('');
          break;
        }
      }
    }
  }

  // What changed since the last picture, onto the canvas shown.
  function drawChanges() {
    const runs = Module._web_take_picture();
    if (!runs) return;
    // Each run: its first row, its rows, and the columns [x, x + width) that changed.
    const at = (runs >> 2) + 1;
    const heap = Module.HEAP32;
    const count = heap[at - 1];
    if (scaled.on) {
      images.scaled = imageOver(Module._web_scaled_rgba(), scaled.width, scaled.height, images.scaled);
      for (let i = at; i < at + 4 * count; i += 4)
        scaled.context.putImageData(images.scaled, 0, 0, heap[i + 2], heap[i], heap[i + 3], heap[i + 1]);
    } else {
      // One put around all the runs: the pixels between hold what the canvas
      // shows already, and each put costs more than its pixels.
      let left = 320;
      let right = 0;
      for (let i = at; i < at + 4 * count; i += 4) {
        left = Math.min(left, heap[i + 2]);
        right = Math.max(right, heap[i + 2] + heap[i + 3]);
      }
      const first = heap[at];
      const end = heap[at + 4 * count - 4] + heap[at + 4 * count - 3];
      context.putImageData(smallImage(), 0, 0, left, first, right - left, end - first);
    }
    noteDrawn();
  }

  // ---- The keys of the pad, drawn as the panel's plates ----

  // The panel's greys (the picture's own palette entries) and the text glyphs,
  // loaded beside the page; a plate is drawn at the game's pixel size and
  // shown enlarged by a whole number.
  const plate = { light: '#cacaca', lit: '#a2a2a2', face: '#828282', mid: '#717171', low: '#616161',
                  shade: '#393939', dark: '#202020', gap: '#454545', rivet: '#e3e3e3' };
  const glyphs = new Image();
  let glyphsReady = false;
  glyphs.onload = () => {
    glyphsReady = true;
    drawKeys();
  };
  glyphs.src = 'art/text_glyphs.png';

  // Every plate of the pad is as wide as the widest label wants.
  let plateLetters = 5;
  const keyMostHeightCss = 64;
  const plateHeight = 28;
  const plateWidth = () => plateLetters * 10 + 16;

  function drawPlate(target, label, pressed) {
    const width = plateWidth();
    const height = plateHeight;
    if (target.width !== width) target.width = width;
    if (target.height !== height) target.height = height;
    const c = target.getContext('2d');
    const fill = (colour, x, y, w, h) => {
      c.fillStyle = colour;
      c.fillRect(x, y, w, h);
    };
    fill(plate.gap, 0, 0, width, height);
    // The face in the panel's three bands, lit from the top left (the other way round when pressed).
    const band = Math.round(height / 5);
    fill(plate.face, 1, 1, width - 2, band);
    fill(plate.mid, 1, 1 + band, width - 2, height - 2 - 2 * band);
    fill(plate.low, 1, height - 1 - band, width - 2, band);
    const [top, topInner, bottom, bottomInner] = pressed
      ? [plate.dark, plate.shade, plate.light, plate.lit]
      : [plate.light, plate.lit, plate.dark, plate.shade];
    fill(top, 1, 1, width - 2, 1);
    fill(top, 1, 1, 1, height - 2);
    fill(topInner, 2, 2, width - 4, 1);
    fill(topInner, 2, 2, 1, height - 4);
    fill(bottom, 1, height - 2, width - 2, 1);
    fill(bottom, width - 2, 1, 1, height - 2);
    fill(bottomInner, 2, height - 3, width - 4, 1);
    fill(bottomInner, width - 3, 2, 1, height - 4);
    // (No destructuring in for-of: Emscripten's minifier mangles it.)
    for (const corner of [[3, 3], [width - 5, 3], [3, height - 5], [width - 5, height - 5]]) {
      const x = corner[0];
      const y = corner[1];
      fill(plate.rivet, x, y, 1, 1);
      fill(plate.shade, x + 1, y + 1, 1, 1);
    }
    // The label in a black window sunk into the plate, as the panel's labels stand.
    const shift = pressed ? 1 : 0;
    const top0 = (height - 16) >> 1;
    fill(plate.shade, 5, top0, width - 10, 1);
    fill(plate.shade, 5, top0, 1, 16);
    fill(plate.lit, 5, top0 + 15, width - 10, 1);
    fill(plate.lit, width - 6, top0, 1, 16);
    fill('#000', 6, top0 + 1, width - 12, 14);
    if (!glyphsReady) return;
    const left = (width - 10 * label.length) >> 1;
    for (let i = 0; i < label.length; ++i) {
      const code = label.charCodeAt(i) & 0x7F;
      c.drawImage(glyphs, (code % 16) * 10, Math.floor(code / 16) * 10, 10, 10, left + 10 * i + shift,
                  top0 + 3 + shift, 10, 10);
    }
  }

  function drawKeys() {
    if (!document.body.classList.contains('touch')) return;
    const keys = [...document.querySelectorAll('.key')].filter((key) => !key.hidden);
    if (keys.length === 0) return;
    const pad = $('pad');
    const ratio = window.devicePixelRatio || 1;
    plateLetters = Math.max(...keys.map((key) => key.dataset.label.length));
    const widest = plateWidth();
    // The largest whole number of device pixels a game pixel that lets every
    // key fit, in a row or in a column, whichever gives the larger keys; but
    // no key taller than a thumb needs.
    const tallest = Math.max(1, Math.floor((keyMostHeightCss * ratio) / plateHeight));
    const scaleOf = (across, down) => Math.min(
      Math.floor(((pad.clientWidth - 16 - 10 * (across - 1)) * ratio) / across / widest),
      Math.floor(((pad.clientHeight - 16 - 10 * (down - 1)) * ratio) / down / plateHeight), tallest);
    const inRow = document.body.classList.contains('below') ? scaleOf(keys.length, 1) : 0;
    const inColumn = scaleOf(1, keys.length);
    const scale = Math.max(1, inRow, inColumn);
    pad.classList.toggle('column', inColumn > inRow);
    for (const key of keys) {
      let target = key.querySelector('canvas');
      if (!target) {
        target = document.createElement('canvas');
        key.appendChild(target);
      }
      drawPlate(target, key.dataset.label, key.classList.contains('down'));
      target.style.width = target.width * scale / ratio + 'px';
      target.style.height = target.height * scale / ratio + 'px';
    }
  }

  // ---- Turns of the game ----

  // The game runs in turns set by timers, a quarter of a refresh after each
  // of the display's refreshes, and the picture of a turn is drawn right
  // after it: on a desynchronized canvas it reaches the screen at the next
  // refresh, one picture a refresh. An animation frame at every refresh
  // would cost a pass over the whole page each time; the page asks for one
  // only now and then, to learn when the refreshes come.
  const slotPhase = 0.25;
  const refreshLookMs = 1000;
  const refresh = { intervalMs: 1000 / 60, atMs: null, sinceMs: null, otherMs: 0, lookedAtMs: -Infinity, looking: false };
  let turn = null; // the game's pending wake: { then, atMs, timer }
  let nextPictureMs = -Infinity;
  let owedPicture = null; // a timer for a picture a turn left undrawn

  function lookAtRefresh() {
    // Two animation frames in a row give the interval roughly (the browser's
    // clock is coarse); the refreshes counted since the first look give it
    // exactly, so the turns keep their place between two looks.
    if (refresh.looking) return;
    refresh.looking = true;
    refresh.lookedAtMs = performance.now();
    requestAnimationFrame((first) => requestAnimationFrame((second) => {
      refresh.looking = false;
      const interval = second - first;
      const near = (a, b) => Math.abs(a - b) <= b * 0.1;
      if (interval < 4 || interval > 50) return;
      if (refresh.sinceMs !== null && near(interval, refresh.intervalMs)) {
        const refreshes = Math.round((second - refresh.sinceMs) / refresh.intervalMs);
        if (refreshes > 0) refresh.intervalMs = (second - refresh.sinceMs) / refreshes;
      } else if (refresh.sinceMs === null || near(interval, refresh.otherMs)) {
        // The first look, or another display twice over: count afresh.
        refresh.intervalMs = interval;
        refresh.sinceMs = second;
      } else {
        // Once is a frame the browser skipped, or a display changed.
        refresh.otherMs = interval;
        return;
      }
      refresh.otherMs = 0;
      refresh.atMs = second;
    }));
  }

  // The first turn's time at or after `ms`.
  function slotAtOrAfter(ms) {
    if (refresh.atMs === null) return ms;
    const first = refresh.atMs + refresh.intervalMs * slotPhase;
    return first + Math.ceil((ms - first) / refresh.intervalMs) * refresh.intervalMs;
  }

  // After every turn of the game: its picture, at most one a refresh.
  function afterTurn() {
    if (!drawing) return;
    noteNameEntry();
    const now = performance.now();
    if (now - refresh.lookedAtMs >= refreshLookMs) lookAtRefresh();
    if (now < nextPictureMs) {
      // Drawn later, should the game sleep long after this turn.
      if (!owedPicture) owedPicture = setTimeout(() => { owedPicture = null; afterTurn(); }, nextPictureMs - now);
      return;
    }
    nextPictureMs = slotAtOrAfter(now + 1) - 1;
    drawChanges();
  }

  function takeTurn() {
    const then = turn.then;
    turn = null;
    ++hook.turnsTaken;
    then();
  }

  // The game has just stopped for a turn of the browser's (also at the end
  // of its first run, which no timer of ours began): once its stack is
  // unwound, its picture.
  function turnEnds() {
    queueMicrotask(afterTurn);
  }

  function setTurnAt(atMs) {
    turn.atMs = atMs;
    turn.timer = setTimeout(takeTurn, Math.max(0, Math.ceil(atMs - performance.now())));
  }

  // The game sleeps until the last turn at or before `untilMs`, but at
  // least until the next turn.
  function waitTurn(then, untilMs) {
    const now = performance.now();
    // Until the refreshes are known (or where the browser gives no animation
    // frames), a turn a refresh's length after this one.
    const soonest = refresh.atMs === null ? now + refresh.intervalMs : slotAtOrAfter(now + 0.5);
    const latest = slotAtOrAfter(untilMs) - refresh.intervalMs;
    const atMs = Math.max(soonest, latest);
    turn = { then, atMs: 0, timer: 0 };
    setTurnAt(atMs);
    turnEnds();
  }

  // Input wakes a long sleep at the next turn.
  function inputArrived() {
    if (!turn) return;
    const soonest = slotAtOrAfter(performance.now() + 0.5);
    if (turn.atMs <= soonest) return;
    clearTimeout(turn.timer);
    setTurnAt(soonest);
  }

  // ---- Sound ----

  // The samples the game has made and the speaker has yet to play. It starts
  // once it holds `startSamples`, and keeps no more than `mostSamples` beyond
  // the chunk it plays from, dropping the oldest. The audio worklet runs its
  // own copy, made from this source.
  class SampleQueue {
    constructor(startSamples, mostSamples) {
      this.startSamples = startSamples;
      this.mostSamples = mostSamples;
      this.clear();
    }
    clear() {
      this.chunks = [];
      this.offset = 0;
      this.queued = 0;
      this.playing = false;
    }
    push(samples) {
      this.chunks.push(samples);
      this.queued += samples.length;
      while (this.queued - this.chunks[0].length + this.offset > this.mostSamples && this.chunks.length > 1) {
        this.queued -= this.chunks[0].length - this.offset;
        this.chunks.shift();
        this.offset = 0;
      }
    }
    // Fills `out`, with silence where the queue has run dry.
    play(out) {
      let i = 0;
      if (!this.playing && this.queued >= this.startSamples) this.playing = true;
      while (this.playing && i < out.length && this.chunks.length > 0) {
        const chunk = this.chunks[0];
        const count = Math.min(out.length - i, chunk.length - this.offset);
        out.set(chunk.subarray(this.offset, this.offset + count), i);
        i += count;
        this.offset += count;
        this.queued -= count;
        if (this.offset === chunk.length) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
      if (i < out.length) {
        out.fill(0, i);
        this.playing = false;
      }
    }
  }

  const workletSource = `
    ${SampleQueue}
    class SpeakerNode extends AudioWorkletProcessor {
      constructor() {
        super();
        const queue = new SampleQueue(${audioStartSamples}, ${audioMostSamples});
        this.queue = queue;
        this.port.onmessage = (event) => {
          if (event.data === 'clear') queue.clear();
          else queue.push(event.data);
        };
      }
      process(inputs, outputs) {
        this.queue.play(outputs[0][0]);
        return true;
      }
    }
    registerProcessor('korvantis-speaker', SpeakerNode);`;

  const audio = { context: null, post: null, started: false, frozen: false, asleep: false, soundAtMs: 0 };

  function setAudioRunning() {
    // Asleep over silence still counts as running: the game goes on making
    // the samples, and the first tone among them wakes the context.
    const state = audio.context && audio.context.state;
    const running = !!(audio.post && (state === 'running' || (audio.asleep && state === 'suspended')));
    hook.audioRunning = running;
    $('hint').hidden = running || testMode || hook.ended;
    if (gameTakesInput()) Module._web_set_audio_running(running ? 1 : 0);
  }

  // Without an AudioWorklet the same queue is played from the page's thread.
  function useScriptProcessor() {
    const node = audio.context.createScriptProcessor(1024, 0, 1);
    const queue = new SampleQueue(audioStartSamples, audioMostSamples);
    node.onaudioprocess = (event) => queue.play(event.outputBuffer.getChannelData(0));
    node.connect(audio.context.destination);
    audio.post = (samples) => {
      if (samples === 'clear') queue.clear();
      else queue.push(samples);
    };
    setAudioRunning();
  }

  // Browsers let a page sound only after a gesture: the first key, click or touch.
  function startAudio() {
    if (audio.started || testMode || hook.ended) return;
    audio.started = true;
    try {
      audio.context = new AudioContext({ sampleRate: 48000, latencyHint: 'balanced' });
    } catch (e) {
      $('hint').textContent = 'no sound in this browser';
      return;
    }
    audio.context.onstatechange = setAudioRunning;
    if (audio.context.audioWorklet && typeof AudioWorkletNode === 'function') {
      const url = URL.createObjectURL(new Blob([workletSource], { type: 'application/javascript' }));
      audio.context.audioWorklet.addModule(url).then(() => {
        const node = new AudioWorkletNode(audio.context, 'korvantis-speaker', { outputChannelCount: [1] });
        node.connect(audio.context.destination);
        audio.post = (samples) => {
          if (samples === 'clear') node.port.postMessage('clear');
          else node.port.postMessage(samples, [samples.buffer]);
        };
        setAudioRunning();
      }).catch(useScriptProcessor);
    } else {
      useScriptProcessor();
    }
    audio.context.resume().then(setAudioRunning, setAudioRunning);
  }

  // ---- Files ----

  // What was written in this visit, so "download scores" works even where
  // the browser keeps nothing.
  const writtenFiles = new Map();

  function storedFile(name) {
    if (writtenFiles.has(name)) return writtenFiles.get(name);
    try {
      const text = localStorage.getItem(storagePrefix + name);
      return text === null ? null : bytesOfBase64(text);
    } catch (e) {
      return null;
    }
  }

  function storeFile(name, bytes) {
    writtenFiles.set(name, bytes);
    try {
      localStorage.setItem(storagePrefix + name, base64Of(bytes));
      return true;
    } catch (e) {
      say('This browser keeps no files: "download scores" keeps them for you.');
      return false;
    }
  }

  function offerDownload(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    hook.downloads.push(name);
    return true;
  }

  function downloadScores() {
    const bytes = storedFile(scoreFile);
    if (!bytes) {
      say('No high score has been saved yet.');
      return;
    }
    offerDownload(scoreFile, bytes);
  }

  function loadScores(file) {
    if (!file) return;
    if (file.size === 0 || file.size > largestScoreUpload) {
      say(file.name + ' is not a score file (' + file.size + ' bytes); nothing was loaded.');
      return;
    }
    file.arrayBuffer().then((buffer) => {
      // The game reads the first 336 bytes, and only at its start.
      const bytes = new Uint8Array(buffer).slice(0, scoreFileBytes);
      if (!storeFile(scoreFile, bytes)) return;
      try {
        sessionStorage.setItem(storagePrefix + 'notice', 'Scores loaded from ' + file.name + '.');
      } catch (e) {}
      location.reload();
    }, () => say(file.name + ' could not be read; nothing was loaded.'));
  }

  // ---- Level sets ----

  // What "share levels" hands on: the fragment that carries the set in force.
  let shareFragment = levelLink;

  // The set's file name names its high-score file, as on the PC; a link keeps it to
  // the letters, digits, '.', '-' and '_' that its reader takes.
  function plainSetName(name) {
    const plain = name.replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '');
    return (plain || 'levels.txt').slice(0, 64);
  }

  function base64url(bytes) {
    return base64Of(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // The browser's own raw DEFLATE; the game's reader inflates it, never past the largest set.
  function linkOf(name, bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Response(stream).arrayBuffer().then(
      (buffer) => '#levels=' + plainSetName(name) + ':' + base64url(new Uint8Array(buffer)));
  }

  function openLink(fragment) {
    // The page starts afresh on the link, as a page opened from it does.
    query.delete('levels');
    const search = query.toString();
    const target = location.pathname + (search ? '?' + search : '') + fragment;
    if (location.pathname + location.search === target.slice(0, target.length - fragment.length)) {
      location.hash = fragment;
      location.reload();
    } else {
      location.assign(target);
    }
  }

  function loadLevels(file) {
    if (!file) return;
    const largest = Module._web_largest_level_set_file();
    if (file.size === 0 || file.size > largest) {
      say(file.name + ' is not a level set (' + file.size + ' bytes; a set has at most ' + largest +
          '); nothing was loaded.');
      return;
    }
    file.arrayBuffer().then((buffer) => linkOf(file.name, new Uint8Array(buffer))).then(openLink,
      () => say(file.name + ' could not be read; nothing was loaded.'));
  }

  // The editor's set as it was last saved: the link is made when it is asked for.
  function shareEditedLevels() {
    const bytes = storedFile(editedName);
    if (!bytes) {
      say('Save the levels first (F2): a link carries the set as it was saved.');
      return;
    }
    linkOf(editedName, bytes).then((fragment) => {
      shareFragment = fragment;
      hook.editorLinkReady = true;
      shareLevels();
    });
  }

  function downloadEditedLevels() {
    const bytes = storedFile(editedName);
    if (!bytes) say('Save the levels first (F2).');
    else offerDownload(editedName, bytes);
  }

  // A file loaded while editing goes into the storage under its own name, and the editor opens it.
  function loadLevelsToEdit(file) {
    const largest = Module._web_largest_level_set_file();
    if (file.size > largest) {
      say(file.name + ' is not a level set (' + file.size + ' bytes; a set has at most ' + largest +
          '); nothing was loaded.');
      return;
    }
    file.arrayBuffer().then((buffer) => {
      const name = plainSetName(file.name);
      if (!storeFile(name, new Uint8Array(buffer))) return;
      location.assign(location.pathname + '?edit=' + encodeURIComponent(name));
    }, () => say(file.name + ' could not be read; nothing was loaded.'));
  }

  function shareLevels() {
    const link = hook.shareLink();
    if (!link) return;
    const shown = () => say('The link to this level set: ' + link);
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(link).then(() => say('The link to this level set is copied.'), shown);
    else
      shown();
  }

  // The first `most` bytes of a file beside the page, and never more: a larger one
  // arrives cut, and the game then says it is too large.
  function fetchBounded(name, most) {
    return fetch(name).then((response) => {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      const reader = response.body.getReader();
      const chunks = [];
      let total = 0;
      const next = () => reader.read().then(({ done, value }) => {
        if (!done) {
          chunks.push(value);
          total += value.length;
        }
        if (done || total >= most) {
          if (!done) reader.cancel().catch(() => {});
          const bytes = new Uint8Array(Math.min(total, most));
          let at = 0;
          for (const chunk of chunks) {
            const part = chunk.subarray(0, Math.min(chunk.length, bytes.length - at));
            bytes.set(part, at);
            at += part.length;
          }
          return bytes;
        }
        return next();
      });
      return next();
    });
  }

  // ---- Keyboard, mouse, touch and gamepads ----

  const keyFlags = { down: 1, repeat: 2, ctrl: 8, alt: 16, altGraph: 32, numLock: 64, capsLock: 128 };
  // The game takes input once it runs, and until it ends.
  const gameTakesInput = () => !!Module.calledRun && !hook.ended;

  // Keys the browser keeps for itself: reload, fullscreen, developer tools,
  // the system's own shortcuts, and Tab, which walks the page's buttons
  // (the game has no use for it: even the name entry ignores it).
  function browserKeeps(event) {
    if (event.metaKey) return true;
    if (event.code === 'Tab') return true;
    if (event.code === 'F5' || event.code === 'F11' || event.code === 'F12') return true;
    if (event.ctrlKey && event.shiftKey && (event.code === 'KeyI' || event.code === 'KeyJ')) return true;
    return event.ctrlKey && event.code === 'KeyR';
  }

  function characterOf(key) {
    // One character, also beyond the first 65536 (a surrogate pair).
    if (key.length === 1 || (key.length === 2 && key.codePointAt(0) > 0xFFFF)) return key.codePointAt(0);
    return 0;
  }

  // A key by its position (KeyboardEvent.code) and what it types, to the PC keyboard.
  function sendKey(event, down) {
    if (!gameTakesInput()) return;
    const code = event.code || '';
    const buffer = Module._web_key_code_buffer();
    const length = Math.min(code.length, 31);
    for (let i = 0; i < length; ++i) Module.HEAPU8[buffer + i] = code.charCodeAt(i) & 0x7F;
    Module.HEAPU8[buffer + length] = 0;
    const modifier = (name) => !!(event.getModifierState && event.getModifierState(name));
    let flags = down ? keyFlags.down : 0;
    if (event.repeat) flags |= keyFlags.repeat;
    if (event.ctrlKey) flags |= keyFlags.ctrl;
    if (event.altKey) flags |= keyFlags.alt;
    if (modifier('AltGraph') || event.key === 'AltGraph') flags |= keyFlags.altGraph;
    // A keypad key that types its digit says Num Lock is on, whatever the
    // lock state the browser reports.
    const keypadDigit = /^Numpad[0-9]$/.test(code) && /^[0-9]$/.test(event.key);
    if (keypadDigit || modifier('NumLock')) flags |= keyFlags.numLock;
    if (modifier('CapsLock')) flags |= keyFlags.capsLock;
    Module._web_key(characterOf(event.key || ''), flags);
    inputArrived();
  }

  // A key of the pad, or a key the soft keyboard names: made, and broken
  // again (tapped, or when the finger lifts).
  const padKeyCharacters = { KeyS: 's', Enter: '\r', Backspace: '\b', Escape: '\x1b' };
  function sendNamedKey(code, down) {
    if (down) startAudio();
    sendKey({ code, key: padKeyCharacters[code] || code }, down);
  }
  function tapKey(code) {
    sendNamedKey(code, true);
    sendNamedKey(code, false);
  }

  // Characters that came without keys of their own (a phone's keyboard, an
  // input method): each as the keystroke of the key that types it.
  function typeText(text) {
    if (!gameTakesInput() || !text) return;
    for (const character of text) Module._web_type_character(character.codePointAt(0));
    inputArrived();
  }

  // Under pointer lock the browser takes Esc to let the pointer go, and may
  // or may not show the page that press: either way it is the browser's, and
  // only the next Esc reaches the game. An Esc that gives the keys back from
  // a button is the page's too. Such a press is held until its release.
  const escape = { held: false, lockLostAtMs: -Infinity, pageLetGo: false };
  const browsersEscapeMs = 1000;

  // True when this Esc event is the page's or the browser's, not the game's.
  function takeEscape(event, down) {
    if (escape.held) {
      if (!down) escape.held = false;
      return true;
    }
    if (down && !event.repeat && document.pointerLockElement) {
      escape.held = true;
      escape.pageLetGo = true;
      document.exitPointerLock();
      return true;
    }
    // The browser let the pointer go on an Esc the page never saw pressed.
    if (performance.now() - escape.lockLostAtMs < browsersEscapeMs) {
      escape.held = down;
      escape.lockLostAtMs = -Infinity;
      return true;
    }
    return false;
  }

  function onKey(event, down) {
    if (!gameTakesInput() || browserKeeps(event)) return;
    if (event.target instanceof HTMLInputElement && event.target !== nameField) return;
    // A button with the focus keeps Enter and Space, which press it; Esc
    // gives the keys back to the game, and any other key goes on to it.
    const onButton = event.target instanceof HTMLButtonElement;
    if (onButton && ['Enter', 'NumpadEnter', 'Space'].includes(event.code)) return;
    if (onButton && event.code !== 'Escape') event.target.blur();
    if (event.target === nameField && (event.isComposing || event.keyCode === 229 || event.key === 'Unidentified')) {
      // A phone's keyboard: its characters come as text (typeText); only
      // Enter and Backspace say which key they are.
      if (down && (event.key === 'Enter' || event.key === 'Backspace')) {
        event.preventDefault();
        tapKey(event.key);
      }
      return;
    }
    event.preventDefault();
    if (onButton) {
      if (down) {
        escape.held = true;
        event.target.blur();
      }
      return;
    }
    if (down) startAudio();
    if (event.code === 'Escape' && takeEscape(event, down)) return;
    if (down && !event.repeat && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter'))
      toggleFullscreen();
    sendKey(event, down);
  }

  function toggleFullscreen() {
    const whole = document.documentElement;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (whole.requestFullscreen) whole.requestFullscreen().catch(() => say('This browser will not go fullscreen here.'));
  }

  // ---- Touch: the whole page is the surface ----

  // One finger steers: the paddle follows its drag across the page, at the
  // picture's scale. A touch that starts on a key of the pad presses that
  // key until it lifts; other fingers meanwhile are keys too, or nothing.
  let steering = null;
  const keyTouches = new Map();

  function pictureWidthCss() {
    const ratio = window.devicePixelRatio || 1;
    return Math.max(1, (hook.layout ? hook.layout.w : 320) / ratio);
  }

  // A key of the pad is made when the finger comes down on it and broken when it lifts.
  function pressPadKey(key, down) {
    key.classList.toggle('down', down);
    drawPlate(key.querySelector('canvas'), key.dataset.label, down);
    if (key.dataset.action === 'type') {
      if (down) showSoftKeyboard();
    } else {
      sendNamedKey(key.dataset.code, down);
    }
  }

  // The mouse driver's pointer is shown (the level editor): the page reports
  // where the mouse or the finger points on the picture, and locks nothing.
  function pointerShown() {
    return Module.calledRun && Module._web_pointer_shown && Module._web_pointer_shown() === 1;
  }

  function sendPointer(clientX, clientY, buttons) {
    const box = shownCanvas().getBoundingClientRect();
    const x = Math.floor((clientX - box.left) * 320 / Math.max(1, box.width));
    const y = Math.floor((clientY - box.top) * 200 / Math.max(1, box.height));
    Module._web_pointer(Math.min(319, Math.max(0, x)), Math.min(199, Math.max(0, y)), buttons & 3);
    inputArrived();
  }

  function onTouchStart(event) {
    // The bar's buttons take their taps as clicks, as usual; a drag there steers all the same.
    const onBar = !!(event.target.closest && event.target.closest('#bar'));
    if (!onBar) event.preventDefault();
    startAudio();
    for (const point of event.changedTouches) {
      const key = !onBar && point.target.closest && point.target.closest('.key');
      if (key) {
        keyTouches.set(point.identifier, key);
        pressPadKey(key, true);
      } else if (!steering) {
        // Where the editor shows its pointer, the finger is the pointer, its button held.
        const pointer = !onBar && pointerShown();
        steering = { id: point.identifier, x: point.clientX, moved: 0, since: performance.now(), onBar, pointer };
        if (pointer) sendPointer(point.clientX, point.clientY, 1);
      }
    }
  }

  function onTouchMove(event) {
    if (!steering) return;
    event.preventDefault();
    for (const point of event.changedTouches) {
      if (point.identifier !== steering.id) continue;
      if (steering.pointer) {
        sendPointer(point.clientX, point.clientY, 1);
        continue;
      }
      const dx = point.clientX - steering.x;
      steering.x = point.clientX;
      steering.moved += Math.abs(dx);
      if (!gameTakesInput()) continue;
      // The paddle follows the finger: a game pixel of drag is 8 mickeys.
      if (Module._web_touch_motion(dx * 320 / pictureWidthCss() * mickeysPerGamePixel, event.timeStamp)) inputArrived();
    }
  }

  function onTouchEnd(event) {
    for (const point of event.changedTouches) {
      const key = keyTouches.get(point.identifier);
      if (key) {
        event.preventDefault();
        keyTouches.delete(point.identifier);
        pressPadKey(key, false);
        continue;
      }
      if (steering && point.identifier === steering.id && steering.pointer) {
        event.preventDefault();
        sendPointer(point.clientX, point.clientY, 0);
        steering = null;
        continue;
      }
      if (!steering || point.identifier !== steering.id) continue;
      const tap = steering.moved < tapSlopPixels && performance.now() - steering.since < tapMilliseconds;
      const onBar = steering.onBar;
      steering = null;
      if (onBar) continue;
      event.preventDefault();
      if (!tap || event.type !== 'touchend' || !gameTakesInput()) continue;
      // In the name entry the first tap brings up the phone's keyboard, which
      // a browser opens only on a gesture; that tap is no click.
      if (nameEntry.active && document.activeElement !== nameField) {
        showSoftKeyboard();
        continue;
      }
      Module._web_mouse_press();
      inputArrived();
    }
  }

  // ---- The name entry, typed on a phone's keyboard ----

  const nameEntry = { active: false };

  function showSoftKeyboard() {
    nameField.value = '';
    nameField.focus({ preventScroll: true });
  }

  // Whatever the keyboard put in the field goes to the game as typed, and the
  // field is emptied again: the game's own field is the one that shows.
  function takeFieldText() {
    const text = nameField.value;
    nameField.value = '';
    typeText(text);
  }

  function listenToNameField() {
    nameField.addEventListener('beforeinput', (event) => {
      if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
        event.preventDefault();
        tapKey('Enter');
      } else if (event.inputType === 'deleteContentBackward' && nameField.value === '') {
        event.preventDefault();
        tapKey('Backspace');
      }
    });
    nameField.addEventListener('input', (event) => {
      if (!event.isComposing) takeFieldText();
    });
    nameField.addEventListener('compositionend', takeFieldText);
  }

  // Asked after every turn: the game's name entry opens or closes.
  function noteNameEntry() {
    const active = gameTakesInput() && Module._web_name_entry_active() !== 0;
    if (active === nameEntry.active) return;
    nameEntry.active = active;
    if (!active && document.activeElement === nameField) nameField.blur();
    for (const key of document.querySelectorAll('.key')) {
      const inEntry = key.id === 'key-type' || key.id === 'key-enter';
      key.hidden = active ? !inEntry && key.id !== 'key-pause' : inEntry;
    }
    drawKeys();
    showHelp();
  }

  // ---- Gamepads ----

  // The Gamepad API is polled; while a pad is there, once a refresh's worth.
  // Every pad plays: a button is held while any pad holds it, and the stick
  // further over steers. Standard layout: A, Back, Start, the right shoulder,
  // the d-pad; the left stick across, and the right trigger.
  const padButtons = [[0, 0], [8, 1], [9, 2], [5, 3], [12, 4], [13, 5], [14, 6], [15, 7]];
  const pad = { timer: 0, buttons: new Array(8).fill(false), stick: 0, trigger: 0, present: false };
  const padPollMs = 16;

  function pollGamepads() {
    const pads = [...(navigator.getGamepads ? navigator.getGamepads() : [])].filter((p) => p && p.connected !== false);
    if (pads.length === 0) {
      if (pad.present) {
        pad.present = false;
        pad.buttons.fill(false);
        pad.stick = 0;
        pad.trigger = 0;
        if (gameTakesInput()) Module._web_pad_gone();
        showHelp();
      }
      clearInterval(pad.timer);
      pad.timer = 0;
      return;
    }
    if (!pad.present) {
      pad.present = true;
      showHelp();
    }
    if (!gameTakesInput()) return;
    let changed = false;
    for (const entry of padButtons) {
      const index = entry[0];
      const button = entry[1];
      const down = pads.some((p) => p.buttons[index] && p.buttons[index].pressed);
      if (down === pad.buttons[button]) continue;
      pad.buttons[button] = down;
      Module._web_pad_button(button, down ? 1 : 0);
      changed = true;
    }
    const axis = (value) => Math.max(-32768, Math.min(32767, Math.round((value || 0) * 32767)));
    let stick = 0;
    for (const p of pads) {
      const x = axis(p.axes[0]);
      if (Math.abs(x) > Math.abs(stick)) stick = x;
    }
    if (stick !== pad.stick) {
      pad.stick = stick;
      Module._web_pad_stick(stick);
      changed = true;
    }
    const trigger = Math.max(0, ...pads.map((p) => axis(p.buttons[7] ? p.buttons[7].value : 0)));
    if (trigger !== pad.trigger) {
      pad.trigger = trigger;
      Module._web_pad_trigger(trigger);
      changed = true;
    }
    if (changed) {
      startAudio();
      inputArrived();
    }
  }

  function watchGamepads() {
    if (!pad.timer) pad.timer = setInterval(pollGamepads, padPollMs);
    pollGamepads();
  }

  // ---- What the controls are, for the input at hand ----

  function showHelp() {
    const touch = document.body.classList.contains('touch');
    const parts = [];
    if (nameEntry.active) {
      parts.push(touch ? 'Tap the picture or TYPE for the keyboard, type your name, its Enter or ENTER: done'
                       : 'Type your name; ←/→, Del, Ins, Home, End edit it; Enter or a click: done');
    } else if (touch) {
      parts.push('Drag anywhere: steer · tap: go on · ESC ends the game · SOUND · PAUSE');
    } else {
      parts.push('Mouse (click the picture) or the Shift keys: steer · a key or click: go on · S: sound · ' +
                 'Pause · Esc: end the game (a caught mouse is let go by the first Esc)');
    }
    if (pad.present)
      parts.push(nameEntry.active ? 'Pad: up/down pick a letter, left/right move, Start: done'
                                  : 'Pad: stick or d-pad steers · A or Start: go on · Back: end the game · RB: sound');
    $('help').textContent = parts.join(' — ');
  }

  function listen() {
    // Any touch or click on the page may start the sound, not only one on the picture.
    document.addEventListener('pointerdown', startAudio);
    window.addEventListener('keydown', (event) => onKey(event, true));
    window.addEventListener('keyup', (event) => onKey(event, false));
    window.addEventListener('blur', () => {
      if (!gameTakesInput()) return;
      Module._web_focus_lost();
      inputArrived();
    });
    document.addEventListener('visibilitychange', () => {
      if (!gameTakesInput()) return;
      Module._web_set_hidden(document.hidden ? 1 : 0);
      inputArrived();
    });
    for (const picture of [canvas, scaledCanvas]) {
      picture.addEventListener('mousedown', (event) => {
        event.preventDefault();
        startAudio();
        if (!gameTakesInput()) return;
        if (pointerShown()) {
          sendPointer(event.clientX, event.clientY, event.buttons);
          return;
        }
        if (event.button === 0) {
          Module._web_mouse_press();
          inputArrived();
        }
        if (!document.pointerLockElement && picture.requestPointerLock) {
          const request = picture.requestPointerLock();
          if (request && request.catch) request.catch(() => {});
        }
      });
      picture.addEventListener('contextmenu', (event) => event.preventDefault());
    }
    document.addEventListener('pointerlockchange', () => {
      if (!document.pointerLockElement && !escape.pageLetGo) escape.lockLostAtMs = performance.now();
      escape.pageLetGo = false;
      showHelp();
    });
    window.addEventListener('mouseup', (event) => {
      if (pointerShown()) sendPointer(event.clientX, event.clientY, event.buttons);
    });
    // The mouse's motion goes to the game with the time of each event, so that
    // its reports keep their spacing. Motion events wait for the next animation
    // frame, several to one event: pointerrawupdate comes as soon as the page
    // is free, and either holds the events it stands for.
    const onMotion = (event) => {
      if (pointerShown()) {
        // Back from a try: the game's lock goes, the pointer shows again.
        if (document.pointerLockElement) {
          escape.pageLetGo = true;
          document.exitPointerLock();
        }
        sendPointer(event.clientX, event.clientY, event.buttons);
        return;
      }
      if (!document.pointerLockElement || !gameTakesInput()) return;
      const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
      let wake = false;
      for (const one of events.length > 0 ? events : [event]) {
        if (one.movementX && Module._web_mouse_motion(one.movementX, one.timeStamp)) wake = true;
      }
      if (wake) inputArrived();
    };
    document.addEventListener('onpointerrawupdate' in window ? 'pointerrawupdate' : 'pointermove', onMotion);
    document.addEventListener('touchstart', onTouchStart, { passive: false });
    document.addEventListener('touchmove', onTouchMove, { passive: false });
    document.addEventListener('touchend', onTouchEnd, { passive: false });
    document.addEventListener('touchcancel', onTouchEnd, { passive: false });
    window.addEventListener('resize', layOut);
    document.addEventListener('fullscreenchange', layOut);
    // A game in progress is not left by accident.
    window.addEventListener('beforeunload', (event) => {
      if (!playerGameInProgress()) return;
      event.preventDefault();
      event.returnValue = '';
    });
    window.addEventListener('gamepadconnected', watchGamepads);
    window.addEventListener('gamepaddisconnected', pollGamepads);
    listenToNameField();

    // A pad key pressed by click or by the keyboard (Tab, then Enter or Space).
    for (const key of document.querySelectorAll('.key')) {
      // Touches never make clicks here (their starts are taken): a click is the mouse's or the keyboard's.
      key.addEventListener('click', () => {
        pressPadKey(key, true);
        pressPadKey(key, false);
      });
    }
    // Buttons give the focus straight back after a click, so Space and Enter reach the game.
    const button = (id, action) => $(id).addEventListener('click', (event) => {
      if (event.detail !== 0) event.currentTarget.blur();
      action();
    });
    button('fullscreen', toggleFullscreen);
    button('pixels', () => setWholePixels(!wholePixels));
    button('download', downloadScores);
    button('load', () => $('load-file').click());
    button('again', () => (builtInInstead ? playBuiltInLevels() : location.reload()));
    button('load-levels', () => $('load-levels-file').click());
    button('share-levels', () => (editedName !== null ? shareEditedLevels() : shareLevels()));
    button('edit-levels', () => location.assign(location.pathname + '?edit=' +
      encodeURIComponent(levelsName && plainFileName.test(levelsName) ? levelsName : 'levels.txt')));
    button('download-levels', downloadEditedLevels);
    $('load-file').addEventListener('change', (event) => {
      loadScores(event.target.files[0]);
      event.target.value = '';
    });
    $('load-levels-file').addEventListener('change', (event) => {
      if (editedName !== null && event.target.files[0]) loadLevelsToEdit(event.target.files[0]);
      else loadLevels(event.target.files[0]);
      event.target.value = '';
    });
  }
  // ---- The end ----

  function listOutputs() {
    // Test mode: every file the script wrote, to take away.
    const list = $('outputs');
    for (const name of FS.readdir('.')) {
      if (name === scriptName || name === '.' || name === '..') continue;
      if (!FS.isFile(FS.stat(name).mode)) continue;
      const link = document.createElement('a');
      link.textContent = name;
      link.href = URL.createObjectURL(new Blob([FS.readFile(name)]));
      link.download = name;
      list.appendChild(link);
    }
    list.hidden = list.children.length === 0;
  }

  // A player's game is in progress from the first frame of its play loop
  // until the game is over, which a look at the game record once a second
  // tells; the name entry counts too.
  const playerGame = { playing: false, frame: -1, timer: 0 };
  const playerGameLookMs = 1000;

  function lookAtPlayerGame() {
    if (!gameTakesInput()) return;
    const state = hook.state();
    if (!state) return;
    if (state.demo_mode !== 0 || state.balls_left === 0) playerGame.playing = false;
    else if (playerGame.frame !== -1 && state.frame_count !== playerGame.frame) playerGame.playing = true;
    playerGame.frame = state.frame_count;
  }

  function playerGameInProgress() {
    if (testMode || !gameTakesInput()) return false;
    lookAtPlayerGame();
    return playerGame.playing || nameEntry.active;
  }

  function programEnded(code) {
    if (hook.ended) return;
    hook.ended = true;
    hook.exitCode = code;
    drawing = false;
    clearInterval(playerGame.timer);
    if (document.activeElement === nameField) nameField.blur();
    if (document.pointerLockElement) document.exitPointerLock();
    $('hint').hidden = true;
    $('again').hidden = false;
    $('help').textContent = '';
    // Esc ends the game as on the PC; the page says so beside "play again".
    if (!testMode && context && code === 0) say('Game ended.');
    // A player's set that does not read ends the run before any picture.
    if (!testMode && !context && code === 2 && (levelLink || levelsName !== null)) offerBuiltInLevels();
    if (testMode) listOutputs();
    if (audio.context) audio.context.close().catch(() => {});
  }

  // The set of a link or a file did not read (the game's lines below say
  // why): the page says so, and offers the built-in levels instead.
  function offerBuiltInLevels() {
    const what = levelLink ? 'This link' : levelsName;
    const text = what + ' holds no level set that can be played (the reasons are below). The built-in levels still play.';
    say(text);
    showStatus(text);
    const again = $('again');
    again.textContent = 'play the built-in levels';
    again.hidden = false;
    builtInInstead = true;
  }
  let builtInInstead = false;

  function playBuiltInLevels() {
    query.delete('levels');
    const search = query.toString();
    location.assign(location.pathname + (search ? '?' + search : ''));
  }

  // The files never came, or the runtime stopped on an error of its own.
  function loadFailed(what) {
    if (hook.ended) return;
    hook.ended = true;
    hook.exitCode = null;
    drawing = false;
    canvas.hidden = true;
    scaledCanvas.hidden = true;
    $('hint').hidden = true;
    $('again').textContent = 'try again';
    $('again').hidden = false;
    showStatus('KORVANTIS could not be loaded (' + what + ').\nCheck the connection, then try again.');
  }

  // ---- What the C++ side calls (web_page.cpp) ----

  const taskChannel = new MessageChannel();

  Module.korvantisPage = {
    openDisplay() {
      // Desynchronized: the canvas goes to the screen without a full
      // composite of the page at every picture, at half the compositor's cost.
      context = canvas.getContext && canvas.getContext('2d', { alpha: false, desynchronized: true });
      if (!context) {
        // No picture to show: the game's own message takes the page, as on a DOS screen.
        document.body.classList.add('no-picture');
        return false;
      }
      layOut();
      drawing = true;
      lookAtRefresh();
      // The game opens its display only once it has read and checked the set in force.
      if (shareFragment && editName === null) $('share-levels').hidden = false;
      return true;
    },
    draw() {
      if (context) drawChanges();
    },
    displayClosed() {
      drawing = false;
    },
    audioPush(pointer, count) {
      if (!audio.post) return;
      const source = Module.HEAP16.subarray(pointer >> 1, (pointer >> 1) + count);
      let sounding = false;
      for (let i = 0; i < count && !sounding; ++i) sounding = source[i] !== 0;
      const now = performance.now();
      if (sounding) {
        audio.soundAtMs = now;
        if (audio.asleep) {
          audio.asleep = false;
          if (!audio.frozen) audio.context.resume().catch(() => {});
        }
      } else if (audio.asleep) {
        return;
      } else if (now - audio.soundAtMs >= audioSleepAfterMs && !audio.frozen) {
        audio.asleep = true;
        audio.post('clear');
        audio.context.suspend().catch(() => {});
        return;
      }
      const samples = new Float32Array(count);
      for (let i = 0; i < count; ++i) samples[i] = source[i] / 32768;
      audio.post(samples);
    },
    audioFreeze(frozen) {
      if (!audio.context || audio.context.state === 'closed') return;
      audio.frozen = frozen;
      audio.asleep = false;
      audio.soundAtMs = performance.now();
      if (audio.post) audio.post('clear');
      if (frozen) audio.context.suspend().catch(() => {});
      else audio.context.resume().catch(() => {});
    },
    storageRead(name, pointer, capacity) {
      const bytes = storedFile(name);
      if (!bytes) return -1;
      const count = Math.min(bytes.length, capacity);
      Module.HEAPU8.set(bytes.subarray(0, count), pointer);
      return count;
    },
    storageWrite(name, pointer, count) {
      return storeFile(name, Module.HEAPU8.slice(pointer, pointer + count));
    },
    download(name, pointer, count) {
      return offerDownload(name, Module.HEAPU8.slice(pointer, pointer + count));
    },
    screenshotTaken(path) {
      hook.screenshots[path] = hook.canvasPixels();
    },
    waitTurn(then, untilMs) {
      waitTurn(then, untilMs);
    },
    nextTask(then) {
      taskChannel.port1.onmessage = () => {
        ++hook.turnsTaken;
        then();
      };
      turnEnds();
      taskChannel.port2.postMessage(0);
    },
  };

  // ---- Start ----

  Module.print = showOutput;
  Module.printErr = (text) => {
    console.warn(text);
    showOutput(text);
  };
  // The DOS key wait of the error path ends at once: a page has no console.
  Module.stdin = () => null;
  Module.onExit = programEnded;
  Module.onAbort = (what) => loadFailed(String(what || 'the runtime stopped'));
  Module.preRun = Module.preRun || [];
  Module.onRuntimeInitialized = () => {
    layOut();
    showHelp();
    // Sound the player allowed before the game was up.
    if (audio.started) setAudioRunning();
    if (!testMode) playerGame.timer = setInterval(lookAtPlayerGame, playerGameLookMs);
  };

  // The game's code, fetched with a progress line; it is the one large file.
  Module.instantiateWasm = (imports, done) => {
    const file = 'korvantis.wasm';
    const kib = (bytes) => Math.round(bytes / 1024);
    fetch(file, { cache: 'no-cache' }).then((response) => {
      if (!response.ok) throw new Error(file + ': HTTP ' + response.status);
      const total = Number(response.headers.get('Content-Length')) || 0;
      if (!response.body) return response.arrayBuffer();
      const reader = response.body.getReader();
      const chunks = [];
      let got = 0;
      const next = () => reader.read().then(({ done: finished, value }) => {
        if (finished) return new Blob(chunks).arrayBuffer();
        chunks.push(value);
        got += value.length;
        showStatus(total ? `Loading KORVANTIS… ${kib(got)} of ${kib(total)} KiB` : `Loading KORVANTIS… ${kib(got)} KiB`);
        return next();
      });
      return next();
    }).then((bytes) => {
      showStatus('Starting KORVANTIS…');
      return WebAssembly.instantiate(bytes, imports);
    }).then((result) => done(result.instance, result.module), (error) => loadFailed(error.message || String(error)));
    return {};
  };

  try {
    const notice = sessionStorage.getItem(storagePrefix + 'notice');
    if (notice) {
      say(notice);
      sessionStorage.removeItem(storagePrefix + 'notice');
    }
  } catch (e) {}

  function refuseToStart(text) {
    say(text);
    Module.noInitialRun = true;
    hook.ended = true;
    hook.exitCode = 2;
  }

  const gameArguments = [];
  // ?record keeps the player's input as a script the native headless runner
  // replays (korvantis.readFile('/input.script')).
  if (!testMode && query.has('record')) gameArguments.push('--record', '/input.script');
  if (levelsName !== null) {
    if (!plainFileName.test(levelsName)) {
      refuseToStart('The level set must be a file beside the page, named without folders.');
    } else {
      const path = '/sets/' + levelsName;
      setPlaces.push({ path, name: levelsName, link: false });
      gameArguments.push('--levels', path);
      Module.preRun.push(() => {
        addRunDependency('levels');
        fetchBounded(levelsName, Module._web_largest_level_set_file() + 1).then((bytes) => {
          FS.mkdir('/sets');
          FS.writeFile(path, bytes);
          return linkOf(levelsName, bytes).then((fragment) => {
            shareFragment = fragment;
          });
        }).catch((error) => {
          showOutput('The level set ' + levelsName + ' could not be fetched: ' + error.message);
        }).finally(() => removeRunDependency('levels'));
      });
    }
  }
  if (editName !== null && !levelLink) {
    if (!plainFileName.test(editName)) refuseToStart('The levels to edit must be named without folders.');
    else gameArguments.push('--edit', editName);
  }
  if (editName !== null) {
    $('share-levels').hidden = false;
    $('download-levels').hidden = false;
    $('edit-levels').hidden = true;
  }
  if (levelLink) {
    // The link's set is unpacked by the game's own reader before the game starts.
    Module.noInitialRun = true;
    const runtimeInitialized = Module.onRuntimeInitialized;
    Module.onRuntimeInitialized = () => {
      runtimeInitialized();
      FS.writeFile('/level-link.txt', levelLink);
      const path = Module._web_unpack_level_link();
      if (!path) {
        programEnded(2);
        return;
      }
      setPlaces.push({ path: UTF8ToString(path), name: 'the link\'s level set', link: true });
      if (editName === null) {
        callMain(gameArguments.concat(['--levels', UTF8ToString(path)]));
        return;
      }
      // A set of the same name kept here already is not overwritten: the link's gets a name of its own.
      const bytes = FS.readFile(UTF8ToString(path));
      const base = UTF8ToString(path).split('/').pop();
      const same = (kept) => kept && kept.length === bytes.length && kept.every((b, i) => b === bytes[i]);
      let name = base;
      for (let n = 2; storedFile(name) && !same(storedFile(name)); ++n)
        name = base.replace(/(\.[^.]*)?$/, (ext) => '-' + n + ext);
      editedName = name;
      storeFile(name, bytes);
      callMain(gameArguments.concat(['--edit', name]));
    };
  }
  if (testMode) {
    document.body.classList.add('test-mode');
    if (!plainFileName.test(scriptName)) {
      refuseToStart('The script must be a file beside the page, named without folders.');
    } else {
      gameArguments.unshift('--headless', '--script', scriptName);
      Module.preRun.push(() => {
        addRunDependency('script');
        fetch(scriptName).then((response) => {
          if (!response.ok) throw new Error('HTTP ' + response.status);
          return response.arrayBuffer();
        }).then((buffer) => {
          FS.writeFile(scriptName, new Uint8Array(buffer));
        }).catch((error) => {
          say('The script ' + scriptName + ' could not be read: ' + error.message);
        }).finally(() => removeRunDependency('script'));
      });
    }
  }
  if (!levelLink) Module.arguments = gameArguments;
  listen();
  layOut();
  showHelp();
  $('hint').hidden = testMode;
  if (touchDevice()) $('hint').textContent = 'tap for sound';
  if (navigator.getGamepads && [...navigator.getGamepads()].some((p) => p)) watchGamepads();
  // Offline after the first visit, and on a phone's home screen: the worker
  // keeps the page's files (a browser allows one only over HTTPS or on localhost).
  if (!testMode && 'serviceWorker' in navigator && window.isSecureContext)
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
})();

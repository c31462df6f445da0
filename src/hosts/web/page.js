// The page around the game: canvas, keyboard, mouse, touch, sound, files, fullscreen, and the hook for tests.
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
  const stage = $('stage');
  const query = new URLSearchParams(location.search);
  const scriptName = query.get('script');
  const testMode = scriptName !== null;
  // A level set: the one a link carries in its fragment, else ?levels=FILE beside the page.
  const levelLink = location.hash.startsWith('#levels=') ? location.hash : null;
  const levelsName = levelLink ? null : query.get('levels');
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
    canvasPixels: () => base64Of(context.getImageData(0, 0, 320, 200).data),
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
    shareLink: () => (shareFragment ? location.origin + location.pathname + shareFragment : null),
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

  function showOutput(text) {
    // The page's console is the game's terminal: its DOS text comes as UTF-8
    // already, with DOS line ends, whose carriage returns show as nothing.
    text = text.replace(/\r/g, '');
    hook.output.push(text);
    const panel = $('console');
    panel.textContent += text + '\n';
    panel.hidden = false;
  }

  // ---- Picture ----

  let context = null;
  let imageData = null;
  let drawing = false;

  function fitCanvas() {
    // The largest 4:3 picture the stage holds, letterboxed.
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    const scale = Math.min(width / 4, height / 3);
    canvas.style.width = Math.floor(scale * 4) + 'px';
    canvas.style.height = Math.floor(scale * 3) + 'px';
  }

  // Rows `first` to `first + rows` of the RGBA picture at `pointer` onto the canvas.
  function drawRows(pointer, first, rows) {
    const from = first * 320 * 4;
    const to = (first + rows) * 320 * 4;
    imageData.data.set(Module.HEAPU8.subarray(pointer + from, pointer + to), from);
    context.putImageData(imageData, 0, 0, 0, first, 320, rows);
  }

  function noteDrawn() {
    ++hook.picturesDrawn;
    if (hook.firstPictureMs === null) {
      const data = imageData.data;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] | data[i + 1] | data[i + 2]) {
          hook.firstPictureMs = performance.now();
          break;
        }
      }
    }
  }

  function draw(pointer) {
    drawRows(pointer, 0, 200);
    noteDrawn();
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

  function drawChanges() {
    const runs = Module._web_take_picture();
    if (!runs) return;
    const pixels = Module._web_picture_rgba();
    const count = Module.HEAP32[runs >> 2];
    for (let i = 0; i < count; ++i)
      drawRows(pixels, Module.HEAP32[(runs >> 2) + 1 + 2 * i], Module.HEAP32[(runs >> 2) + 2 + 2 * i]);
    noteDrawn();
  }

  // After every turn of the game: its picture, at most one a refresh.
  function afterTurn() {
    if (!drawing) return;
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
    if (Module._web_set_audio_running) Module._web_set_audio_running(running ? 1 : 0);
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
    if (audio.started || testMode) return;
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

  // ---- Keyboard, mouse and touch ----

  const keyFlags = { down: 1, repeat: 2, ctrl: 8, alt: 16, altGraph: 32, numLock: 64, capsLock: 128 };

  // Keys the browser keeps for itself: reload, fullscreen, developer tools,
  // and the system's own shortcuts.
  function browserKeeps(event) {
    if (event.metaKey) return true;
    if (event.code === 'F5' || event.code === 'F11' || event.code === 'F12') return true;
    if (event.ctrlKey && event.shiftKey && (event.code === 'KeyI' || event.code === 'KeyJ')) return true;
    return event.ctrlKey && event.code === 'KeyR';
  }

  function characterOf(key) {
    // One character, also beyond the first 65536 (a surrogate pair).
    if (key.length === 1 || (key.length === 2 && key.codePointAt(0) > 0xFFFF)) return key.codePointAt(0);
    return 0;
  }

  function sendKey(event, down) {
    if (!Module._web_key) return;
    const code = event.code || '';
    const buffer = Module._web_key_code_buffer();
    const length = Math.min(code.length, 31);
    for (let i = 0; i < length; ++i) Module.HEAPU8[buffer + i] = code.charCodeAt(i) & 0x7F;
    Module.HEAPU8[buffer + length] = 0;
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    let flags = down ? keyFlags.down : 0;
    if (event.repeat) flags |= keyFlags.repeat;
    if (event.ctrlKey) flags |= keyFlags.ctrl;
    if (event.altKey) flags |= keyFlags.alt;
    if (altGraph || event.key === 'AltGraph') flags |= keyFlags.altGraph;
    // A keypad key that types its digit says Num Lock is on, whatever the
    // lock state the browser reports.
    const keypadDigit = /^Numpad[0-9]$/.test(code) && /^[0-9]$/.test(event.key);
    if (keypadDigit || (event.getModifierState && event.getModifierState('NumLock'))) flags |= keyFlags.numLock;
    if (event.getModifierState && event.getModifierState('CapsLock')) flags |= keyFlags.capsLock;
    Module._web_key(characterOf(event.key || ''), flags);
    inputArrived();
  }

  function onKey(event, down) {
    if (hook.ended || event.target instanceof HTMLInputElement) return;
    if (browserKeeps(event)) return;
    event.preventDefault();
    if (down) startAudio();
    // Esc lets the pointer go, as browsers require, and goes on to the game too.
    if (down && event.code === 'Escape' && document.pointerLockElement) document.exitPointerLock();
    if (down && !event.repeat && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter'))
      toggleFullscreen();
    sendKey(event, down);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => say('This browser will not go fullscreen here.'));
  }

  let touch = null;

  function onTouchStart(event) {
    event.preventDefault();
    startAudio();
    if (touch) return;
    const point = event.changedTouches[0];
    touch = { id: point.identifier, x: point.clientX, moved: 0, since: performance.now() };
  }

  function onTouchMove(event) {
    event.preventDefault();
    if (!touch || !Module._web_touch_motion) return;
    for (const point of event.changedTouches) {
      if (point.identifier !== touch.id) continue;
      const dx = point.clientX - touch.x;
      touch.x = point.clientX;
      touch.moved += Math.abs(dx);
      // The paddle follows the finger: a game pixel of drag is 8 mickeys.
      const gamePixels = dx * 320 / Math.max(1, canvas.clientWidth);
      if (Module._web_touch_motion(gamePixels * mickeysPerGamePixel, event.timeStamp)) inputArrived();
    }
  }

  function onTouchEnd(event) {
    event.preventDefault();
    if (!touch) return;
    for (const point of event.changedTouches) {
      if (point.identifier !== touch.id) continue;
      const tap = touch.moved < tapSlopPixels && performance.now() - touch.since < tapMilliseconds;
      if (tap && event.type === 'touchend' && Module._web_mouse_press) {
        Module._web_mouse_press();
        inputArrived();
      }
      touch = null;
    }
  }

  function listen() {
    // Any click on the page may start the sound, not only one on the picture.
    document.addEventListener('pointerdown', startAudio);
    window.addEventListener('keydown', (event) => onKey(event, true));
    window.addEventListener('keyup', (event) => onKey(event, false));
    window.addEventListener('blur', () => {
      if (!Module._web_focus_lost) return;
      Module._web_focus_lost();
      inputArrived();
    });
    document.addEventListener('visibilitychange', () => {
      if (!Module._web_set_hidden) return;
      Module._web_set_hidden(document.hidden ? 1 : 0);
      inputArrived();
    });
    canvas.addEventListener('mousedown', (event) => {
      event.preventDefault();
      startAudio();
      if (hook.ended) return;
      if (event.button === 0 && Module._web_mouse_press) {
        Module._web_mouse_press();
        inputArrived();
      }
      if (document.pointerLockElement !== canvas && canvas.requestPointerLock) {
        const request = canvas.requestPointerLock();
        if (request && request.catch) request.catch(() => {});
      }
    });
    // The mouse's motion goes to the game with the time of each event, so that
    // its reports keep their spacing. Motion events wait for the next animation
    // frame, several to one event: pointerrawupdate comes as soon as the page
    // is free, and either holds the events it stands for.
    const onMotion = (event) => {
      if (document.pointerLockElement !== canvas || !Module._web_mouse_motion) return;
      const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
      let wake = false;
      for (const one of events.length > 0 ? events : [event]) {
        if (one.movementX && Module._web_mouse_motion(one.movementX, one.timeStamp)) wake = true;
      }
      if (wake) inputArrived();
    };
    document.addEventListener('onpointerrawupdate' in window ? 'pointerrawupdate' : 'pointermove', onMotion);
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    canvas.addEventListener('touchstart', onTouchStart, { passive: false });
    canvas.addEventListener('touchmove', onTouchMove, { passive: false });
    canvas.addEventListener('touchend', onTouchEnd, { passive: false });
    canvas.addEventListener('touchcancel', onTouchEnd, { passive: false });
    window.addEventListener('resize', fitCanvas);
    document.addEventListener('fullscreenchange', fitCanvas);

    // Buttons give the focus straight back, so Space and Enter reach the game.
    const button = (id, action) => $(id).addEventListener('click', (event) => {
      event.currentTarget.blur();
      action();
    });
    button('fullscreen', toggleFullscreen);
    button('download', downloadScores);
    button('load', () => $('load-file').click());
    button('again', () => location.reload());
    button('load-levels', () => $('load-levels-file').click());
    button('share-levels', shareLevels);
    $('load-file').addEventListener('change', (event) => {
      loadScores(event.target.files[0]);
      event.target.value = '';
    });
    $('load-levels-file').addEventListener('change', (event) => {
      loadLevels(event.target.files[0]);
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

  function programEnded(code) {
    if (hook.ended) return;
    hook.ended = true;
    hook.exitCode = code;
    drawing = false;
    if (document.pointerLockElement) document.exitPointerLock();
    $('hint').hidden = true;
    $('again').hidden = false;
    if (testMode) listOutputs();
    if (audio.context) audio.context.close().catch(() => {});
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
      imageData = context.createImageData(320, 200);
      fitCanvas();
      drawing = true;
      lookAtRefresh();
      return true;
    },
    draw(pointer) {
      if (context) draw(pointer);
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
  Module.preRun = Module.preRun || [];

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
      gameArguments.push('--levels', path);
      Module.preRun.push(() => {
        addRunDependency('levels');
        fetchBounded(levelsName, Module._web_largest_level_set_file() + 1).then((bytes) => {
          FS.mkdir('/sets');
          FS.writeFile(path, bytes);
          return linkOf(levelsName, bytes).then((fragment) => {
            shareFragment = fragment;
            $('share-levels').hidden = false;
          });
        }).catch((error) => {
          say('The level set ' + levelsName + ' could not be read: ' + error.message);
        }).finally(() => removeRunDependency('levels'));
      });
    }
  }
  if (levelLink) {
    // The link's set is unpacked by the game's own reader before the game starts.
    Module.noInitialRun = true;
    Module.onRuntimeInitialized = () => {
      FS.writeFile('/level-link.txt', levelLink);
      const path = Module._web_unpack_level_link();
      if (!path) {
        say('This link holds no level set that can be played.');
        programEnded(2);
        return;
      }
      $('share-levels').hidden = false;
      callMain(gameArguments.concat(['--levels', UTF8ToString(path)]));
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
  $('hint').hidden = testMode;
})();

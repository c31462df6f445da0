// Real key events for the page through the DevTools protocol, as a US or a German keyboard would send them.

// The `key` a US layout gives for a code: [plain, with Shift].
const usCharacters = {
  Minus: ['-', '_'], Equal: ['=', '+'], BracketLeft: ['[', '{'], BracketRight: [']', '}'], Semicolon: [';', ':'],
  Quote: ["'", '"'], Backquote: ['`', '~'], Backslash: ['\\', '|'], Comma: [',', '<'], Period: ['.', '>'],
  Slash: ['/', '?'], Space: [' ', ' '], IntlBackslash: ['\\', '|'],
  Digit1: ['1', '!'], Digit2: ['2', '@'], Digit3: ['3', '#'], Digit4: ['4', '$'], Digit5: ['5', '%'],
  Digit6: ['6', '^'], Digit7: ['7', '&'], Digit8: ['8', '*'], Digit9: ['9', '('], Digit0: ['0', ')'],
  NumpadMultiply: ['*', '*'], NumpadAdd: ['+', '+'], NumpadSubtract: ['-', '-'], NumpadDivide: ['/', '/'],
};
// What a German layout types differently, plain and with AltGr.
const germanCharacters = { KeyY: 'z', KeyZ: 'y', Semicolon: 'ö', Quote: 'ä', BracketLeft: 'ü', Minus: 'ß' };
const germanAltGr = { KeyQ: '@', Digit7: '{', Digit8: '[', Digit9: ']', Digit0: '}', Minus: '\\', KeyE: '€' };
// Keypad keys with Num Lock off.
const keypadCursor = {
  Numpad7: 'Home', Numpad8: 'ArrowUp', Numpad9: 'PageUp', Numpad4: 'ArrowLeft', Numpad5: 'Clear',
  Numpad6: 'ArrowRight', Numpad1: 'End', Numpad2: 'ArrowDown', Numpad3: 'PageDown', Numpad0: 'Insert',
  NumpadDecimal: 'Delete',
};
const modifierBits = { Alt: 1, Control: 2, Shift: 8 };

export class KeyboardOf {
  constructor(session, { layout = 'us', numLock = false } = {}) {
    this.session = session;
    this.layout = layout;
    this.numLock = numLock;
    this.held = new Set();
  }

  modifierKey(code) {
    if (code === 'ShiftLeft' || code === 'ShiftRight') return 'Shift';
    if (code === 'ControlLeft' || code === 'ControlRight') return 'Control';
    if (code === 'AltLeft') return 'Alt';
    if (code === 'AltRight') return this.layout === 'de' ? 'AltGraph' : 'Alt';
    return null;
  }

  keyOf(code) {
    const modifier = this.modifierKey(code);
    if (modifier) return modifier;
    const shift = this.held.has('Shift');
    if (this.held.has('AltGraph') && germanAltGr[code]) return germanAltGr[code];
    if (this.layout === 'de' && germanCharacters[code]) return germanCharacters[code];
    if (/^Key[A-Z]$/.test(code)) return shift ? code[3] : code[3].toLowerCase();
    if (/^Numpad[0-9]$/.test(code) || code === 'NumpadDecimal')
      return this.numLock ? (code === 'NumpadDecimal' ? '.' : code[6]) : keypadCursor[code];
    if (code === 'NumpadEnter') return 'Enter';
    if (usCharacters[code]) return usCharacters[code][shift ? 1 : 0];
    return code; // Escape, Enter, Tab, Backspace, F1, ArrowLeft, Home, Pause...
  }

  modifiers() {
    let bits = 0;
    for (const key of this.held) bits |= modifierBits[key] || 0;
    return bits;
  }

  async send(code, down) {
    const key = this.keyOf(code);
    const modifier = this.modifierKey(code);
    if (modifier && down) this.held.add(modifier);
    if (modifier && !down) this.held.delete(modifier);
    const typed = key.length === 1 && !this.held.has('Control') && !this.held.has('Alt');
    const location = /^Numpad/.test(code) ? 3 : /Left$/.test(code) && modifier ? 1 : /Right$/.test(code) && modifier ? 2 : 0;
    await this.session.send('Input.dispatchKeyEvent', {
      type: down ? (typed ? 'keyDown' : 'rawKeyDown') : 'keyUp',
      code,
      key,
      text: down && typed ? key : undefined,
      modifiers: this.modifiers(),
      location,
    });
  }

  // The table's notation: CODE is pressed and let go, CODE+ held down, CODE- let go.
  async play(keys) {
    for (const token of keys.split(' ')) {
      if (token.endsWith('+')) await this.send(token.slice(0, -1), true);
      else if (token.endsWith('-')) await this.send(token.slice(0, -1), false);
      else {
        await this.send(token, true);
        await this.send(token, false);
      }
    }
  }
}

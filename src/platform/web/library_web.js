// The page's side of the browser body (platform_web.cpp, web_sdl.cpp): the
// listeners that turn the document's input into SDL 1.2 records, the
// dialog, the pointer picture, full screen. Every function here runs on the
// page's thread (proxied from the calling worker, which waits).

// Full screen follows the video mode the display opens. The emulation's
// SetVideoMode ignores the flag, so it is kept under another name and
// called first. A page may enter full screen only shortly after a key or
// click of the user's, which the Alt+Enter that asked for it is.
var scatterEmulationSetVideoMode = LibraryManager.library.SDL_SetVideoMode;

mergeInto(LibraryManager.library, {
  $ScatterWeb: {
    shared: 0,
    capacity: 0,
    recordWords: 0,
    cursorCss: 'default',
    cursorShown: 1,
    boxOpen: false,
    wantFullScreen: false,

    // The page left full screen, or would not enter it, while the program
    // had it: the display goes back to a window (Plat_TakeScreenLeft).
    onScreenLeft: function() {
      if (!ScatterWeb.wantFullScreen || document.fullscreenElement) return;
      ScatterWeb.wantFullScreen = false;
      Atomics.store(HEAP32, ScatterWeb.word(6), 1);
    },

    // SDL 1.2's symbol for each physical key (KeyboardEvent.code). Letters
    // and digits have their characters' symbols (lower case); the rest are
    // SDL 1.2's numbers of its SDLKey list.
    symbols: {
      Backspace: 8, Tab: 9, Enter: 13, Pause: 19, Escape: 27, Space: 32,
      Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47, Semicolon: 59,
      Equal: 61, IntlBackslash: 60, BracketLeft: 91, Backslash: 92, BracketRight: 93,
      Backquote: 96, Delete: 127,
      Numpad0: 256, Numpad1: 257, Numpad2: 258, Numpad3: 259, Numpad4: 260,
      Numpad5: 261, Numpad6: 262, Numpad7: 263, Numpad8: 264, Numpad9: 265,
      NumpadDecimal: 266, NumpadDivide: 267, NumpadMultiply: 268, NumpadSubtract: 269,
      NumpadAdd: 270, NumpadEnter: 271, NumpadEqual: 272,
      ArrowUp: 273, ArrowDown: 274, ArrowRight: 275, ArrowLeft: 276,
      Insert: 277, Home: 278, End: 279, PageUp: 280, PageDown: 281,
      F1: 282, F2: 283, F3: 284, F4: 285, F5: 286, F6: 287, F7: 288, F8: 289,
      F9: 290, F10: 291, F11: 292, F12: 293, F13: 294, F14: 295, F15: 296,
      NumLock: 300, CapsLock: 301, ScrollLock: 302,
      ShiftRight: 303, ShiftLeft: 304, ControlRight: 305, ControlLeft: 306,
      AltRight: 307, AltLeft: 308, MetaLeft: 311, MetaRight: 312,
      ContextMenu: 319, PrintScreen: 316, Help: 315, Undo: 322, Power: 320,
    },
    // The PlatKey whose held bit a physical key is, and SDL 1.2's modifier
    // bit for it.
    heldKeys: {
      ScrollLock: 0, ShiftLeft: 1, ShiftRight: 2, ControlLeft: 3, ControlRight: 4,
      AltLeft: 5, AltRight: 6, CapsLock: 7, NumLock: 8,
    },
    modifierBits: [0, 0x0001, 0x0002, 0x0040, 0x0080, 0x0100, 0x0200, 0, 0],

    word: function(index) {
      return (ScatterWeb.shared >> 2) + index;
    },

    push: function(fields) {
      var head = Atomics.load(HEAPU32, ScatterWeb.word(0));
      var tail = Atomics.load(HEAPU32, ScatterWeb.word(1));
      var next = (head + 1) % ScatterWeb.capacity;
      if (next === tail) return;  // the loop has stopped reading: the newest is lost
      var base = ScatterWeb.word(7) + head * ScatterWeb.recordWords;
      for (var i = 0; i < ScatterWeb.recordWords; ++i) HEAP32[base + i] = fields[i] | 0;
      Atomics.store(HEAPU32, ScatterWeb.word(0), next);
    },

    // The locks as the event says they are; held keys as the page has seen them.
    takeLocks: function(event) {
      if (!event.getModifierState) return;
      var locks = (event.getModifierState('ScrollLock') ? 1 << 0 : 0) |
                  (event.getModifierState('CapsLock') ? 1 << 7 : 0) |
                  (event.getModifierState('NumLock') ? 1 << 8 : 0);
      // A lock key's own events: its press turns the lock, as the keyboard
      // does. Browsers differ on whether such an event already tells of the
      // turn (a synthetic one tells of none), so the page's own state is
      // turned instead, and the key-up leaves it.
      var own = event.code === 'CapsLock' ? 1 << 7 : event.code === 'NumLock' ? 1 << 8 : 0;
      if (own !== 0) {
        var before = Atomics.load(HEAP32, ScatterWeb.word(3));
        locks = (locks & ~own) | (before & own);
        if (event.type === 'keydown' && !event.repeat) locks ^= own;
      }
      Atomics.store(HEAP32, ScatterWeb.word(3), locks);
      Atomics.store(HEAP32, ScatterWeb.word(4), 1);
    },

    modifiers: function() {
      var held = Atomics.load(HEAP32, ScatterWeb.word(2));
      var locks = Atomics.load(HEAP32, ScatterWeb.word(3));
      var mod = 0;
      for (var key = 0; key < ScatterWeb.modifierBits.length; ++key)
        if (held & (1 << key)) mod |= ScatterWeb.modifierBits[key];
      if (locks & (1 << 8)) mod |= 0x1000;
      if (locks & (1 << 7)) mod |= 0x2000;
      return mod;
    },

    symbolOf: function(event) {
      // A browser has no code for Break; some give Ctrl+Pause as "Cancel".
      if (event.key === 'Cancel') return 318;
      var code = event.code || '';
      if (/^Key[A-Z]$/.test(code)) return code.charCodeAt(3) + 32;
      if (/^Digit[0-9]$/.test(code)) return code.charCodeAt(5);
      return ScatterWeb.symbols[code] || 0;
    },

    // The character a key down brings, as SDL 1.2 reports it: control
    // characters for Ctrl with a letter, and for the keys that have one.
    characterOf: function(event) {
      var key = event.key;
      if (key === 'Enter') return 13;
      if (key === 'Backspace') return 8;
      if (key === 'Tab') return 9;
      if (key === 'Escape') return 27;
      if (key === 'Delete') return 127;
      if (typeof key !== 'string' || key.length !== 1) return 0;
      var c = key.charCodeAt(0);
      if (event.ctrlKey && !event.altKey) {
        if (c >= 64 && c < 128) return c & 0x1f;
        return 0;
      }
      return c;
    },

    onKey: function(event) {
      if (ScatterWeb.boxOpen) return;  // the dialog has the keyboard
      var down = event.type === 'keydown';
      ScatterWeb.takeLocks(event);
      var held = ScatterWeb.heldKeys[event.code];
      if (held !== undefined) {
        var bits = Atomics.load(HEAP32, ScatterWeb.word(2));
        bits = down ? bits | (1 << held) : bits & ~(1 << held);
        Atomics.store(HEAP32, ScatterWeb.word(2), bits);
      }
      var symbol = ScatterWeb.symbolOf(event);
      var character = down ? ScatterWeb.characterOf(event) : 0;
      ScatterWeb.push([down ? 1 : 2, symbol, character, ScatterWeb.modifiers(), 0, 0, 0, 0, 0]);
      // The program has every key, as a window of its own would.
      event.preventDefault();
    },

    buttonBits: function(event) {
      // DOM: 1 left, 2 right, 4 middle; SDL: 1 left, 2 middle, 4 right.
      var b = event.buttons | 0;
      return (b & 1) | ((b & 4) ? 2 : 0) | ((b & 2) ? 4 : 0);
    },

    canvasPoint: function(event) {
      var canvas = Module['canvas'];
      var rect = canvas.getBoundingClientRect();
      var x = rect.width > 0 ? (event.clientX - rect.left) * canvas.width / rect.width : 0;
      var y = rect.height > 0 ? (event.clientY - rect.top) * canvas.height / rect.height : 0;
      return [Math.floor(x), Math.floor(y)];
    },

    onPointer: function(event) {
      ScatterWeb.takeLocks(event);
      var p = ScatterWeb.canvasPoint(event);
      var bits = ScatterWeb.buttonBits(event);
      if (event.type === 'mousemove') {
        ScatterWeb.push([3, 0, 0, 0, p[0], p[1], event.movementX, event.movementY, bits]);
      } else {
        var button = event.button === 0 ? 1 : event.button === 1 ? 2 : event.button === 2 ? 3 : event.button + 1;
        ScatterWeb.push([event.type === 'mousedown' ? 4 : 5, button, 0, 0, p[0], p[1], 0, 0, bits]);
      }
    },

    onFocus: function() {
      // SDL_APPMOUSEFOCUS 1, SDL_APPINPUTFOCUS 2, SDL_APPACTIVE 4.
      var state = (document.hasFocus() ? 3 : 0) | (document.visibilityState === 'hidden' ? 0 : 4);
      if (state === Atomics.load(HEAP32, ScatterWeb.word(5))) return;
      Atomics.store(HEAP32, ScatterWeb.word(5), state);
      ScatterWeb.push([6, 0, 0, state, 0, 0, 0, 0, 0]);
    },
  },

  scatter_web_install__deps: ['$ScatterWeb'],
  scatter_web_install__proxy: 'sync',
  scatter_web_install__sig: 'viii',
  scatter_web_install: function(shared, capacity, recordWords) {
    ScatterWeb.shared = shared;
    ScatterWeb.capacity = capacity;
    ScatterWeb.recordWords = recordWords;
    Module['doNotCaptureKeyboard'] = true;
    // The display writes every pixel it presents into the screen surface's
    // buffer, which keeps them between frames: reading the canvas back into
    // it on every lock (the emulation's default) only copies the same
    // picture once more, on the page's thread, each frame.
    Module['screenIsReadOnly'] = true;
    document.addEventListener('keydown', ScatterWeb.onKey, true);
    document.addEventListener('keyup', ScatterWeb.onKey, true);
    var canvas = Module['canvas'];
    ['mousemove', 'mousedown', 'mouseup'].forEach(function(type) {
      canvas.addEventListener(type, ScatterWeb.onPointer, true);
    });
    canvas.addEventListener('contextmenu', function(event) { event.preventDefault(); });
    window.addEventListener('focus', ScatterWeb.onFocus);
    window.addEventListener('blur', ScatterWeb.onFocus);
    document.addEventListener('visibilitychange', ScatterWeb.onFocus);
    document.addEventListener('fullscreenchange', ScatterWeb.onScreenLeft);
    // A page that is shown and focused when it starts gets no event saying so.
    var state = (document.hasFocus() ? 3 : 0) | (document.visibilityState === 'hidden' ? 0 : 4);
    Atomics.store(HEAP32, ScatterWeb.word(5), state);
  },

  scatter_web_show_box__deps: ['$ScatterWeb'],
  scatter_web_show_box__proxy: 'sync',
  scatter_web_show_box__sig: 'viiii',
  scatter_web_show_box: function(text, caption, buttons, answer) {
    // The bytes are code page 437's; the messages keep to its ASCII half.
    function bytes(pointer) {
      var s = '';
      for (var c = HEAPU8[pointer]; c !== 0; c = HEAPU8[++pointer]) s += String.fromCharCode(c);
      return s;
    }
    var dialog = document.getElementById('box');
    if (!dialog || typeof dialog.showModal !== 'function' || ScatterWeb.boxOpen) {
      Atomics.store(HEAP32, answer >> 2, 0 /* PlatBox_NotShown */);
      return;
    }
    var yesNo = buttons === 4;
    document.getElementById('box-caption').textContent = bytes(caption);
    document.getElementById('box-text').textContent = bytes(text);
    var row = document.getElementById('box-buttons');
    row.textContent = '';
    var closeWith = function(value) {
      if (!ScatterWeb.boxOpen) return;
      ScatterWeb.boxOpen = false;
      dialog.removeEventListener('keydown', onKey);
      dialog.removeEventListener('cancel', onCancel);
      dialog.close();
      Atomics.store(HEAP32, answer >> 2, value);
    };
    var addButton = function(label, value) {
      var button = document.createElement('button');
      button.textContent = label;
      button.addEventListener('click', function() { closeWith(value); });
      row.appendChild(button);
      return button;
    };
    var first = yesNo ? addButton('Yes', 6) : addButton('OK', 1);
    if (yesNo) addButton('No', 7);
    var onKey = function(event) {
      var key = (event.key || '').toLowerCase();
      if (yesNo && key === 'y') closeWith(6);
      else if (yesNo && key === 'n') closeWith(7);
      else return;
      event.preventDefault();
    };
    // Escape: No, or OK in an OK box.
    var onCancel = function(event) {
      event.preventDefault();
      closeWith(yesNo ? 7 : 1);
    };
    dialog.addEventListener('keydown', onKey);
    dialog.addEventListener('cancel', onCancel);
    // Escape's answer, for the end of the process (scatter_web_close_box).
    ScatterWeb.closeBox = function() { closeWith(yesNo ? 7 : 1); };
    ScatterWeb.boxOpen = true;
    dialog.showModal();
    first.focus();
  },

  scatter_web_close_box__deps: ['$ScatterWeb'],
  scatter_web_close_box__proxy: 'sync',
  scatter_web_close_box__sig: 'v',
  scatter_web_close_box: function() {
    if (ScatterWeb.boxOpen && ScatterWeb.closeBox) ScatterWeb.closeBox();
  },

  scatter_web_set_cursor__deps: ['$ScatterWeb'],
  scatter_web_set_cursor__proxy: 'sync',
  scatter_web_set_cursor__sig: 'viiiiii',
  scatter_web_set_cursor: function(data, mask, width, height, hotX, hotY) {
    // SDL's cursor bits: mask and data 1 black, mask 1 and data 0 white,
    // mask 0 transparent; rows of width / 8 bytes, high bit first.
    var picture = document.createElement('canvas');
    picture.width = width;
    picture.height = height;
    var context = picture.getContext('2d');
    var image = context.createImageData(width, height);
    var rowBytes = width >> 3;
    for (var y = 0; y < height; ++y) {
      for (var x = 0; x < width; ++x) {
        var byte = y * rowBytes + (x >> 3);
        var bit = 0x80 >> (x & 7);
        if (!(HEAPU8[mask + byte] & bit)) continue;
        var value = (HEAPU8[data + byte] & bit) ? 0 : 255;
        var p = (y * width + x) * 4;
        image.data[p] = image.data[p + 1] = image.data[p + 2] = value;
        image.data[p + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
    ScatterWeb.cursorCss = 'url(' + picture.toDataURL() + ') ' + hotX + ' ' + hotY + ', default';
    if (ScatterWeb.cursorShown) Module['canvas'].style.cursor = ScatterWeb.cursorCss;
  },

  scatter_web_show_cursor__deps: ['$ScatterWeb'],
  scatter_web_show_cursor__proxy: 'sync',
  scatter_web_show_cursor__sig: 'ii',
  scatter_web_show_cursor: function(toggle) {
    var before = ScatterWeb.cursorShown;
    if (toggle === 0 || toggle === 1) {
      ScatterWeb.cursorShown = toggle;
      Module['canvas'].style.cursor = toggle ? ScatterWeb.cursorCss : 'none';
    }
    return before;
  },

  scatter_web_screen_size__proxy: 'sync',
  scatter_web_screen_size__sig: 'vii',
  scatter_web_screen_size: function(width, height) {
    HEAP32[width >> 2] = screen.width | 0;
    HEAP32[height >> 2] = screen.height | 0;
  },

  scatter_emulation_set_video_mode: scatterEmulationSetVideoMode,
  scatter_emulation_set_video_mode__deps: LibraryManager.library.SDL_SetVideoMode__deps,
  SDL_SetVideoMode__deps: ['scatter_emulation_set_video_mode', '$ScatterWeb'],
  SDL_SetVideoMode__proxy: 'sync',
  SDL_SetVideoMode__sig: 'iiiii',
  SDL_SetVideoMode: function(width, height, depth, flags) {
    var surface = _scatter_emulation_set_video_mode(width, height, depth, flags);
    var canvas = Module['canvas'];
    var full = (flags & 0x00800000 /* SDL_FULLSCREEN */) !== 0;
    ScatterWeb.wantFullScreen = full;
    if (full) {
      if (document.fullscreenElement !== canvas) {
        if (canvas.requestFullscreen) canvas.requestFullscreen().catch(ScatterWeb.onScreenLeft);
        else ScatterWeb.onScreenLeft();
      }
    } else if (document.fullscreenElement) {
      document.exitFullscreen().catch(function() {});
    }
    return surface;
  },
});

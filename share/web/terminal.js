// The browser terminal: what is typed goes to the host as 'i' messages,
// the window's size as 'r' messages; the host's bytes are written as they
// come, like a telnet client's screen. Around it: the keys a phone lacks,
// a screen-reader mode that is remembered, and a way back in after the
// connection has ended.
'use strict';
(function () {
  // The mall's lists are laid out for 40 columns and more: the font shrinks
  // (down to the smallest still legible) until that many fit.
  const MIN_COLUMNS = 40;
  const FONT_SIZES = { largest: 15, smallest: 7 };
  const READER_KEY = 'quindora.screenReader';

  function storedReaderMode() {
    try {
      return localStorage.getItem(READER_KEY) === 'on';
    } catch {
      return false; // storage refused: the mode is simply not remembered
    }
  }

  const term = new Terminal({
    cursorBlink: true,
    scrollback: 2000,
    fontSize: FONT_SIZES.largest,
    screenReaderMode: storedReaderMode(),
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById('terminal'));

  function fitScreen() {
    let size = FONT_SIZES.largest;
    term.options.fontSize = size;
    let d = fit.proposeDimensions();
    while (d && d.cols < MIN_COLUMNS && size > FONT_SIZES.smallest) {
      term.options.fontSize = --size;
      d = fit.proposeDimensions();
    }
    fit.fit();
  }
  fitScreen();

  let socket = null;
  function send(kind, text) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(kind + text);
  }
  function sendSize() {
    send('r', term.cols + ' ' + term.rows);
  }

  const ended = document.getElementById('ended');
  const endedText = document.getElementById('ended-text');
  const reconnect = document.getElementById('reconnect');

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    socket = new WebSocket(scheme + '//' + location.host + '/terminal?term=xterm-256color');
    socket.binaryType = 'arraybuffer';
    socket.onopen = function () {
      sendSize();
      term.focus();
    };
    socket.onmessage = function (event) {
      term.write(new Uint8Array(event.data));
    };
    socket.onclose = function () {
      term.write('\r\n[The connection has ended.]\r\n');
      document.title = 'Quindora (ended)';
      endedText.textContent = 'The connection has ended.';
      reconnect.hidden = false;
      ended.classList.add('shown');
      fitScreen(); // the bar takes rows from the screen
    };
  }

  reconnect.addEventListener('click', function () {
    ended.classList.remove('shown');
    reconnect.hidden = true;
    endedText.textContent = '';
    document.title = 'Quindora';
    term.reset();
    fitScreen();
    connect();
  });

  term.onData(function (data) {
    send('i', data);
  });
  term.onResize(sendSize);
  window.addEventListener('resize', fitScreen);

  // The row of keys: each sends its bytes as if typed. Pressing one keeps
  // the focus where it was, so that a phone's keyboard stays open.
  for (const key of document.querySelectorAll('#keys button')) {
    key.addEventListener('pointerdown', function (event) {
      event.preventDefault();
    });
    key.addEventListener('click', function () {
      send('i', key.dataset.send);
    });
  }

  const reader = document.getElementById('reader');
  function showReaderMode(on) {
    reader.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  showReaderMode(term.options.screenReaderMode);
  reader.addEventListener('click', function () {
    const on = !term.options.screenReaderMode;
    term.options.screenReaderMode = on;
    showReaderMode(on);
    try {
      localStorage.setItem(READER_KEY, on ? 'on' : 'off');
    } catch {}
    term.focus();
  });

  connect();

  // The screen's text, for whoever drives this page from outside.
  window.quindoraScreen = function () {
    const buffer = term.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i++) {
      lines.push(buffer.getLine(i).translateToString(true));
    }
    return lines.join('\n');
  };
  window.quindoraSize = function () {
    return { cols: term.cols, rows: term.rows, fontSize: term.options.fontSize };
  };
})();

// The browser terminal: what is typed goes to the host as 'i' messages,
// the window's size as 'r' messages; the host's bytes are written as they
// come, like a telnet client's screen.
'use strict';
(function () {
  const term = new Terminal({ cursorBlink: true, scrollback: 2000 });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById('terminal'));
  fit.fit();

  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(scheme + '//' + location.host + '/terminal?term=xterm-256color');
  socket.binaryType = 'arraybuffer';

  function send(kind, text) {
    if (socket.readyState === WebSocket.OPEN) socket.send(kind + text);
  }
  function sendSize() {
    send('r', term.cols + ' ' + term.rows);
  }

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
  };
  term.onData(function (data) {
    send('i', data);
  });
  term.onResize(sendSize);
  window.addEventListener('resize', function () {
    fit.fit();
  });
  // The screen's text, for whoever drives this page from outside.
  window.quindoraScreen = function () {
    const buffer = term.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i++) {
      lines.push(buffer.getLine(i).translateToString(true));
    }
    return lines.join('\n');
  };
})();

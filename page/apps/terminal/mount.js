// OS.mountTerminal: a real terminal in any element. xterm.js draws the output of the
// helper's pseudo-terminal session and sends keys and size changes back over the
// session's WebSocket. The Terminal window and Workbench's terminal panel both use it.

const FOCUS_AFTER = 40; // ms
const DIM = '\x1b[2m';
const PLAIN = '\x1b[0m';
// C0, DEL and C1: a line typed into the shell from outside text must hold none of
// them, since quoting does not stop a ^U or a carriage return from making a new command.
const CONTROL = /[\u0000-\u001F\u007F-\u009F]/;

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function emulatorPresent() {
  return typeof window.Terminal === 'function';
}

// Recomputed whenever asked for, so it follows the theme of the moment.
function terminalTheme() {
  const theme = OS.theme(OS.state.theme);
  const dark = !theme || theme.dark !== false;
  const accent = cssVar('--accent');
  const accent2 = cssVar('--accent-2');
  return {
    background: dark ? '#00000000' : '#0B0F0D',
    foreground: dark ? cssVar('--text') : '#E9EDE8',
    cursor: accent,
    cursorAccent: '#000000',
    selectionBackground: accent + '55',
    green: cssVar('--ok'),
    brightGreen: accent,
    magenta: accent2,
    brightMagenta: accent2,
    red: cssVar('--bad'),
  };
}

// One literal shell word, whatever quotes the text holds.
function shellQuote(text) {
  return "'" + text.split("'").join("'\\''") + "'";
}

// "cd" to a folder in home form ("~/a b") or absolute, then a clean screen.
function changeFolderLine(cwd) {
  if (!cwd.startsWith('~')) return 'cd ' + shellQuote(cwd) + ' && clear\r';
  let rest = cwd.slice(1);
  if (rest.startsWith('/')) rest = rest.slice(1);
  return 'cd ~/' + shellQuote(rest) + ' && clear\r';
}

function errorText(err) {
  return err && err.message ? err.message : String(err);
}

function mountTerminal(parent, cwd) {
  const box = OS.h('div.xterm-box');
  parent.appendChild(box);
  const term = new window.Terminal({
    fontFamily: cssVar('--font-mono') || 'monospace',
    fontSize: 13,
    lineHeight: 1.2,
    cursorBlink: true,
    allowTransparency: true,
    scrollback: 5000,
    theme: terminalTheme(),
  });
  let fit = null;
  if (window.FitAddon && typeof window.FitAddon.FitAddon === 'function') {
    fit = new window.FitAddon.FitAddon();
    term.loadAddon(fit);
  }
  term.open(box);

  // A hidden or zero-sized box cannot be measured; it is fitted when it shows.
  const refit = () => {
    if (!fit) return;
    try {
      fit.fit();
    } catch (e) { /* not measurable now */ }
  };
  refit();
  const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(refit) : null;
  if (watch) watch.observe(box);

  let ws = null;
  let closed = false;
  let flowing = false; // the socket is open and what waited has gone out
  let waiting = [];
  let lostShown = false;
  let ended = false; // the shell ended or the helper was lost: keys go nowhere now

  function send(msg) {
    if (flowing && ws.readyState === WebSocket.OPEN) {
      ws.send(JSON.stringify(msg));
    } else if (!closed && !flowing && (msg.t === 'in' || (ws && ws.readyState === WebSocket.OPEN))) {
      // Keys before the socket opens wait for it; a size then is old news, since the
      // socket's address carries the size of its moment.
      waiting.push(msg);
    }
  }

  function note(text) {
    if (!closed) term.write('\r\n' + DIM + text + PLAIN + '\r\n');
  }

  const onData = term.onData((d) => send({ t: 'in', d }));
  const onResize = term.onResize((size) => send({ t: 'size', cols: size.cols, rows: size.rows }));
  const onTheme = () => { term.options.theme = terminalTheme(); };
  OS.on('state:theme', onTheme);
  setTimeout(() => { if (!closed) term.focus(); }, FOCUS_AFTER);

  function connect(ticket) {
    const query = '?ticket=' + encodeURIComponent(ticket) + '&cols=' + term.cols + '&rows=' + term.rows;
    try {
      ws = new WebSocket('ws://' + window.location.host + '/v1/pty' + query);
    } catch (e) {
      ended = true;
      note(OS.t('term.lost'));
      return;
    }
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => {
      if (closed) return;
      if (cwd && cwd !== '~') {
        if (CONTROL.test(cwd)) note(OS.t('term.stayHome'));
        else ws.send(JSON.stringify({ t: 'in', d: changeFolderLine(cwd) }));
      }
      // A later turn, so the change of folder always goes before keys typed earlier.
      setTimeout(() => {
        if (closed || ws.readyState !== WebSocket.OPEN) return;
        flowing = true;
        const queued = waiting;
        waiting = [];
        for (const msg of queued) ws.send(JSON.stringify(msg));
      }, 0);
    };
    ws.onmessage = (e) => {
      if (closed) return;
      if (typeof e.data !== 'string') {
        term.write(new Uint8Array(e.data));
        return;
      }
      let msg = null;
      try {
        msg = JSON.parse(e.data);
      } catch (err) {
        return;
      }
      if (msg && msg.t === 'exit') {
        ended = true;
        note(OS.t('term.ended'));
      }
    };
    ws.onclose = () => {
      ended = true;
      waiting = [];
      if (closed || lostShown) return;
      lostShown = true;
      note(OS.t('term.lost'));
    };
  }

  Promise.resolve()
    .then(() => OS.host.ptyTicket())
    .then((ticket) => {
      if (!closed) connect(ticket);
    }, (err) => {
      ended = true;
      if (!closed) term.write(OS.t('term.lost') + ' ' + errorText(err) + '\r\n');
    });

  return {
    close() {
      if (closed) return;
      closed = true;
      waiting = [];
      if (watch) watch.disconnect();
      OS.off('state:theme', onTheme);
      onData.dispose();
      onResize.dispose();
      if (ws) ws.close();
      term.dispose();
      box.remove();
    },
    run(line) {
      send({ t: 'in', d: String(line) + '\r' });
    },
    type(text) {
      send({ t: 'in', d: String(text) });
    },
    // The last n lines up to the cursor's, as plain text.
    read(n) {
      const want = Math.floor(Number(n));
      if (!(want > 0)) return '';
      const buf = term.buffer.active;
      const last = buf.baseY + buf.cursorY;
      const lines = [];
      for (let i = Math.max(0, last - want + 1); i <= last; i++) {
        const line = buf.getLine(i);
        lines.push(line ? line.translateToString(true).replace(/\s+$/, '') : '');
      }
      return lines.join('\n').replace(/\s+$/, '');
    },
    focus() {
      if (!closed) term.focus();
    },
    // Whether keys still reach a shell: false once it ended or the helper was lost.
    alive: () => !closed && !ended,
    refit,
    // A dim line drawn here only; the shell never sees it.
    note,
  };
}

OS.mountTerminal = mountTerminal;

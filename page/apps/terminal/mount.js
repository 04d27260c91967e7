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

// Keys that reach the box before its emulator is there, as the emulator would send
// them; null for a key it leaves to the page (shortcuts with Alt or Meta, a key held for
// an input method). The list holds what a person types in the first moment: text,
// Enter, Backspace, Tab, Escape, the arrows, Home, End, Delete and Ctrl with a letter.
const EARLY_KEYS = {
  Enter: '\r', Backspace: '\x7f', Tab: '\t', Escape: '\x1b',
  ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D',
  Home: '\x1b[H', End: '\x1b[F', Delete: '\x1b[3~',
};

function earlyKey(e) {
  if (e.isComposing || e.altKey || e.metaKey) return null;
  if (e.ctrlKey) return /^[a-z]$/i.test(e.key) ? String.fromCharCode(e.key.toUpperCase().charCodeAt(0) - 64) : null;
  if (EARLY_KEYS[e.key] !== undefined) return EARLY_KEYS[e.key];
  return e.key.length === 1 ? e.key : null;
}

// The emulator is built right after the box is first drawn, so the window that holds it
// shows within the frame of the click that opened it; building takes longer than a
// frame. A page that draws no frames (hidden) builds it after BUILD_AT_LATEST instead.
const BUILD_AT_LATEST = 100; // ms

function mountTerminal(parent, cwd) {
  const box = OS.h('div.xterm-box', { tabindex: '-1' });
  parent.appendChild(box);
  OS.focus.tabOut(box);
  let term = null;
  let fit = null;
  let watch = null;
  let onData = null;
  let onResize = null;
  const early = []; // what was written for the screen before the emulator was there

  // A hidden or zero-sized box cannot be measured; it is fitted when it shows.
  const refit = () => {
    if (!fit) return;
    try {
      fit.fit();
    } catch (e) { /* not measurable now */ }
  };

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

  function write(text) {
    if (closed) return;
    if (term) term.write(text);
    else early.push(text);
  }

  function note(text) {
    write('\r\n' + DIM + text + PLAIN + '\r\n');
  }

  // Until the emulator takes the keys, the box takes them, so nothing typed is lost.
  const onEarlyKey = (e) => {
    const d = earlyKey(e);
    if (d === null) return;
    e.preventDefault();
    send({ t: 'in', d });
  };
  box.addEventListener('keydown', onEarlyKey);
  box.focus({ preventScroll: true });

  const onTheme = () => { if (term) term.options.theme = terminalTheme(); };
  // The ticket is asked for at once; the socket waits for the emulator's size. A refused
  // ticket is handled as it comes: its line waits in `early` for the emulator.
  let built = null;
  const emulator = new Promise((resolve) => { built = resolve; });
  Promise.all([Promise.resolve().then(() => OS.host.ptyTicket()), emulator]).then(([ticket]) => {
    if (!closed) connect(ticket);
  }, (err) => {
    ended = true;
    write(OS.t('term.lost') + ' ' + errorText(err) + '\r\n');
  });

  function build() {
    if (term || closed) return;
    term = new window.Terminal({
      fontFamily: cssVar('--font-mono') || 'monospace',
      fontSize: 13,
      lineHeight: 1.2,
      cursorBlink: true,
      allowTransparency: true,
      scrollback: 5000,
      theme: terminalTheme(),
    });
    if (window.FitAddon && typeof window.FitAddon.FitAddon === 'function') {
      fit = new window.FitAddon.FitAddon();
      term.loadAddon(fit);
    }
    box.removeEventListener('keydown', onEarlyKey);
    const hadFocus = box.contains(document.activeElement);
    term.open(box);
    refit();
    watch = typeof ResizeObserver === 'function' ? new ResizeObserver(refit) : null;
    if (watch) watch.observe(box);
    onData = term.onData((d) => send({ t: 'in', d }));
    onResize = term.onResize((size) => send({ t: 'size', cols: size.cols, rows: size.rows }));
    OS.on('state:theme', onTheme);
    for (const text of early.splice(0)) term.write(text);
    if (hadFocus) term.focus();
    built();
  }
  requestAnimationFrame(() => setTimeout(build, 0));
  setTimeout(build, BUILD_AT_LATEST);
  // Unless the keyboard has gone to another control meanwhile (the bar that asks before a
  // line from the address runs).
  setTimeout(() => {
    const at = document.activeElement;
    if (closed || (at && !at.contains(box) && !box.contains(at))) return;
    if (term) term.focus();
    else box.focus({ preventScroll: true });
  }, FOCUS_AFTER);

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

  return {
    close() {
      if (closed) return;
      closed = true;
      waiting = [];
      early.length = 0;
      if (watch) watch.disconnect();
      OS.off('state:theme', onTheme);
      if (onData) onData.dispose();
      if (onResize) onResize.dispose();
      if (ws) ws.close();
      if (term) term.dispose();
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
      if (!(want > 0) || !term) return '';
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
      if (closed) return;
      if (term) term.focus();
      else box.focus({ preventScroll: true });
    },
    // Whether keys still reach a shell: false once it ended or the helper was lost.
    alive: () => !closed && !ended,
    refit,
    // A dim line drawn here only; the shell never sees it.
    note,
  };
}

OS.mountTerminal = mountTerminal;

// The desk: the page's side of the helper's desk bridge. While the page is paired it holds
// the helper's event stream /v1/desk open, carries out each request that arrives on it
// with a fixed table of verbs (windows, the Terminal, Workbench, a message on the desktop)
// and posts the answer to /v1/desk/reply. Nothing received is run as code. Only the
// helper's own build has a desk, and only it has OS.toast.
(function () {
  'use strict';

  if (!OS.helper || !OS.helper.available) return;

  const RETRY_AFTER = 3000;
  const TOAST_FOR = 7000;
  const TOAST_GOING = 400;
  const READ_LINES = 40;
  const SIDE_BY_SIDE_WIDER_THAN = 760;
  const SENDER = 'Claude';

  let running = false;
  let replaced = false;
  let retry = null;
  let abort = null;
  let toasts = null;

  function token() {
    const v = OS.store.get('helperToken', '');
    return typeof v === 'string' ? v : '';
  }

  function toast(text, from) {
    if (!toasts) {
      toasts = OS.h('div.toasts', { role: 'status', 'aria-live': 'polite' });
      document.body.appendChild(toasts);
    }
    const el = OS.h('div.toast', [
      from ? OS.h('span.toast-from', { text: String(from) }) : null,
      OS.h('span.toast-text', { text: String(text) }),
    ]);
    toasts.appendChild(el);
    setTimeout(() => {
      el.classList.add('is-going');
      setTimeout(() => el.remove(), TOAST_GOING);
    }, TOAST_FOR);
  }

  function live(wins) {
    return wins.filter((w) => !w.closing);
  }

  function newest(wins) {
    return wins.length ? wins[wins.length - 1] : null;
  }

  // Keeps the Assistant's steps and questions in sight: the window just used goes to the
  // left half and the Assistant to the right, when both fit side by side.
  function besideAssistant(win) {
    const assistant = live(OS.wm.byApp('assistant'))[0];
    if (!assistant || assistant === win || assistant.state === 'min') return;
    if (window.innerWidth <= SIDE_BY_SIDE_WIDER_THAN) return;
    OS.wm.snap(win, 'left');
    OS.wm.snap(assistant, 'right');
    OS.wm.focus(assistant);
  }

  // A Terminal whose shell has ended takes keys without a word and sends them nowhere.
  function shellEnded(win) {
    return typeof win.ctl.alive === 'function' && !win.ctl.alive();
  }

  // The newest real Terminal (only the helper's Terminal takes typing), opening one when
  // allowed and none is there; a line to type goes to one whose shell still runs.
  function terminal(mayOpen) {
    const typing = live(OS.wm.byApp('terminal')).filter((w) => w.ctl && typeof w.ctl.type === 'function');
    let win = newest(mayOpen ? typing.filter((w) => !shellEnded(w)) : typing);
    if (!win && mayOpen) win = OS.wm.open('terminal');
    if (!win) return null;
    OS.wm.restore(win, true);
    OS.wm.focus(win);
    return win.ctl && typeof win.ctl.type === 'function' ? win : null;
  }

  const verbs = {
    status() {
      const front = OS.wm.active();
      return {
        windows: OS.wm.list().map((w) => ({
          app: w.app.id,
          title: OS.appTitle(w.app),
          state: w.state,
          focused: w === front,
        })),
        theme: OS.state.theme,
        language: OS.state.lang,
      };
    },
    open(args) {
      const id = String(args.app);
      const win = OS.wm.open(id);
      if (!win) throw new Error('No app called ' + id);
      OS.wm.restore(win, true);
      OS.wm.focus(win);
      besideAssistant(win);
      return { opened: id };
    },
    workbench(args) {
      let win = newest(live(OS.wm.byApp('workbench')));
      if (!win) win = OS.wm.open('workbench');
      if (!win || !win.ctl || typeof win.ctl.openFile !== 'function') throw new Error('Workbench did not open');
      OS.wm.restore(win, true);
      OS.wm.focus(win);
      win.ctl.openFile(args.path);
      besideAssistant(win);
      return { opened: args.path };
    },
    type(args) {
      const win = terminal(true);
      if (!win) throw new Error('The Terminal needs the helper; it is showing the demo one.');
      besideAssistant(win);
      const text = args.text === undefined || args.text === null ? '' : String(args.text);
      win.ctl.type(args.enter ? text + '\r' : text);
      return { typed: true, ran: !!args.enter };
    },
    read(args) {
      const win = terminal(false);
      if (!win) throw new Error('No Terminal window is open.');
      return { text: win.ctl.read(Number(args.lines) || READ_LINES) };
    },
    message(args) {
      toast(args.text === undefined || args.text === null ? '' : args.text, SENDER);
      return { shown: true };
    },
  };

  function post(body) {
    fetch('/v1/desk/reply', {
      method: 'POST',
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + token(), 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    }).catch(() => { /* the helper reports its own time-out */ });
  }

  function handle(msg) {
    if (!msg || typeof msg !== 'object') return;
    if (msg.verb === 'replaced') {
      replaced = true;
      return;
    }
    if (!msg.id || !Object.prototype.hasOwnProperty.call(verbs, msg.verb)) return;
    const args = msg.args && typeof msg.args === 'object' ? msg.args : {};
    let answer;
    try {
      answer = verbs[msg.verb](args);
    } catch (e) {
      post({ id: msg.id, error: e && e.message ? e.message : String(e) });
      return;
    }
    post({ id: msg.id, result: answer === undefined ? null : answer });
  }

  // Complete frames end with a blank line; the rest waits for the next chunk.
  function frames(buffer) {
    const pieces = buffer.split('\n\n');
    const rest = pieces.pop();
    for (const piece of pieces) {
      const line = piece.split('\n').find((l) => l.startsWith('data: '));
      if (!line) continue;
      let msg;
      try {
        msg = JSON.parse(line.slice('data: '.length));
      } catch (e) {
        continue;
      }
      handle(msg);
    }
    return rest;
  }

  function read(res) {
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    const next = () => reader.read().then(({ done, value }) => {
      if (done) return undefined;
      buffer = frames(buffer + decoder.decode(value, { stream: true }));
      if (replaced) return reader.cancel();
      return next();
    });
    return next();
  }

  function stopped() {
    running = false;
    abort = null;
    clearTimeout(retry);
    retry = null;
    if (!replaced && OS.helper.paired) retry = setTimeout(() => { retry = null; connect(); }, RETRY_AFTER);
  }

  function connect() {
    if (running || !OS.helper.paired) return;
    running = true;
    replaced = false;
    const controller = new AbortController();
    abort = controller;
    fetch('/v1/desk', { cache: 'no-store', headers: { Authorization: 'Bearer ' + token() }, signal: controller.signal })
      .then((res) => {
        if (!res.ok || !res.body) return res.body ? res.body.cancel() : undefined;
        return read(res);
      })
      .catch(() => { /* ended; tried again below */ })
      .then(stopped);
  }

  // The page the user comes back to takes the desk back.
  function comeBack() {
    if (replaced && !running && document.visibilityState === 'visible') connect();
  }

  OS.toast = toast;
  window.addEventListener('focus', comeBack);
  document.addEventListener('visibilitychange', comeBack);
  OS.on('host', (host) => {
    if (host && host.real) connect();
    // An unpaired page no longer acts for the helper.
    else if (abort) abort.abort();
  });
  OS.helper.ready.then(() => {
    if (OS.helper.paired) connect();
  });
})();

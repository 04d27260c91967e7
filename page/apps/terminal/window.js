// The Terminal app: the user's real login shell when the page is paired with the helper
// and carries the emulator, else the sample terminal.

const EXPLAIN_LINES = 60;
const FENCE = '```';

function realTerminalPossible() {
  return !!(OS.host && OS.host.real && typeof OS.host.ptyTicket === 'function' && emulatorPresent());
}

// Control characters shown as escapes, so the person sees every byte of the line.
function visibleLine(line) {
  return line.replace(new RegExp(CONTROL.source, 'g'), (c) => '\\x' + c.charCodeAt(0).toString(16).padStart(2, '0'));
}

// Lines from the page's address (any web site can link there) wait for the person to
// press Run: a bar shows each exact line in turn, with its length and every blank run or
// invisible character marked, and nothing reaches the shell before. Run wakes once the
// whole line has been in view, and a moment after the bar appears, so that a double
// click on one line's Run cannot also run the next line before it has been read.
function askBeforeRunning(win, ctl) {
  const h = OS.h;
  const t = OS.t;
  const pending = [];
  let bar = null;

  function next(runIt) {
    const line = pending.shift();
    if (runIt) ctl.run(line);
    draw();
    if (!bar) ctl.focus();
  }

  // take: whether the bar takes the keyboard, as it does when it shows a line anew.
  function draw(take = true) {
    if (bar) bar.remove();
    bar = null;
    if (!pending.length) return;
    const line = pending[0];
    const bad = CONTROL.test(line);
    const shown = h('code.term-ask-line.rv-text', {}, OS.reveal(visibleLine(line)));
    const run = bad ? null : h('button.btn.is-primary.term-ask-run', { type: 'button', text: t('term.runIt'), on: { click: () => next(true) } });
    bar = h('div.term-ask', { role: 'group', 'aria-label': t(bad ? 'term.runBad' : 'term.runAsk') }, [
      h('p.term-ask-q', { text: t(bad ? 'term.runBad' : 'term.runAsk') }),
      shown,
      h('p.term-ask-size', { text: OS.reveal.size(line) }),
      h('div.term-ask-acts', [
        run,
        h('button.btn.term-ask-skip', { type: 'button', text: t('term.runSkip'), on: { click: () => next(false) } }),
        run ? OS.reveal.guard(run, [shown]).note : null,
      ]),
    ]);
    win.body.appendChild(bar);
    // The bar stands after the emulator, which keeps Tab: the keyboard starts on the
    // answer that runs nothing.
    if (take) OS.focus.put(bar.querySelector('.term-ask-skip'));
  }

  return {
    ask(line) {
      pending.push(String(line));
      if (pending.length === 1) draw();
    },
    // Drawn again in the words of a language chosen elsewhere: it takes the keyboard only
    // if it had it.
    refresh: () => draw(!!bar && bar.contains(document.activeElement)),
  };
}

// A command a model suggested goes in without Enter, and never with a control character.
function typeSuggestion(ctl, command) {
  if (CONTROL.test(command)) ctl.note(OS.t('term.refused'));
  else ctl.type(command);
  ctl.focus();
}

function explainButton(win, ctl) {
  const t = OS.t;
  if (!OS.ai.ready()) return null;
  const btn = OS.h('button.btn.term-explain', {
    type: 'button',
    title: t('term.explainHow'),
    text: t('term.explain'),
    on: {
      click() {
        const lines = ctl.read(EXPLAIN_LINES);
        const panel = OS.aiPanel(win.body, { title: t('term.explain'), onType: (cmd) => typeSuggestion(ctl, cmd) });
        btn.disabled = true;
        const system = t('term.explainSystem', { shell: 'bash on Linux' });
        const question = FENCE + '\n' + lines + '\n' + FENCE;
        OS.ai.quick(system, question, (text) => panel.text(text))
          .then((answer) => panel.done(answer), (err) => panel.error(errorText(err)))
          .then(() => { btn.disabled = false; });
      },
    },
  });
  return btn;
}

function openReal(win) {
  const ctl = mountTerminal(win.body);
  const ask = askBeforeRunning(win, ctl);
  const explain = explainButton(win, ctl);
  if (explain) win.body.appendChild(explain);
  return Object.assign({}, ctl, {
    run: ask.ask,
    refresh: ask.refresh,
  });
}

// Whether the page may still become paired on its own: the helper build pairs from the
// address (or a stored token) as it starts, and settles that by OS.helper.ready.
let pairing = !!(OS.helper && OS.helper.available && OS.helper.ready && typeof OS.helper.ready.then === 'function');
if (pairing) OS.helper.ready.then(() => { pairing = false; });

// The sample Terminal, until the page is paired: then the window becomes the person's real
// shell (a window opened from the address while that address was still pairing the page
// would otherwise stay the sample for good). Lines handed to it before the start-up
// pairing is settled wait to learn which of the two they are for: the real shell's asks,
// or the sample's commands.
function openSampleUntilReal(win) {
  const sample = openSample(win);
  let real = null;
  let closed = false;
  let held = pairing ? [] : null;
  const ctl = {
    run(line) {
      if (held) held.push(line);
      else if (!closed) (real || sample).run(line);
    },
    close() {
      closed = true;
      OS.off('host', becomeReal);
      if (real) real.close();
    },
  };
  function becomeReal() {
    if (real || closed || !realTerminalPossible()) return;
    OS.off('host', becomeReal);
    win.body.replaceChildren();
    real = openReal(win);
    const { run, close } = ctl;
    Object.assign(ctl, real, { run, close });
  }
  if (OS.helper && OS.helper.available) OS.on('host', becomeReal);
  if (held) {
    OS.helper.ready.then(() => {
      becomeReal();
      const lines = held;
      held = null;
      for (const line of lines) ctl.run(line);
    });
  }
  return ctl;
}

OS.registerApp({
  id: 'terminal',
  title: { en: 'Terminal', es: 'Terminal' },
  aliases: ['term', 'shell', 'sh'],
  icon: OS.icons.terminal,
  category: 'system',
  pinned: true,
  size: { w: 640, h: 400, minW: 340, minH: 200 },
  open(win) {
    win.body.classList.add('is-flush');
    return realTerminalPossible() ? openReal(win) : openSampleUntilReal(win);
  },
});

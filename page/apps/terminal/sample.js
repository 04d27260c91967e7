// The sample Terminal, for a desktop without the helper: the desktop's own command
// table in a terminal-like window.

const PROMPT = 'cor@vane:~#';
const SAMPLE_FOCUS_AFTER = 30; // ms

function openSample(win) {
  const h = OS.h;
  const out = h('div.term-out', { role: 'log' });
  const input = h('input.term-in', {
    type: 'text',
    autocomplete: 'off',
    autocapitalize: 'off',
    spellcheck: false,
    'aria-label': OS.t('term.input'),
  });
  const screen = h('div.term', [out, h('label.term-line', [h('span.ps', PROMPT), input])]);
  win.body.appendChild(screen);

  const io = {
    kind: 'terminal',
    history: [],
    print(text, cls) {
      const p = h('p.' + (cls || 'out'), { text: String(text) });
      out.appendChild(p);
      screen.scrollTop = screen.scrollHeight;
    },
    clear() {
      out.textContent = '';
    },
    close() {
      OS.wm.close(win);
    },
  };
  let pos = 0;

  function enter(line) {
    io.print(PROMPT + ' ' + line, 'cmd');
    OS.run(line, io);
    pos = io.history.length;
  }

  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      if (e.isComposing) return;
      const line = input.value;
      input.value = '';
      enter(line);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (pos > 0) input.value = io.history[--pos];
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (pos < io.history.length) {
        pos++;
        input.value = pos < io.history.length ? io.history[pos] : '';
      }
    } else if ((e.key === 'l' || e.key === 'L') && e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      io.clear();
    }
  });
  screen.addEventListener('pointerup', () => {
    const sel = window.getSelection();
    if (!sel || String(sel) === '') input.focus({ preventScroll: true });
  });

  io.print(OS.name + ' ' + OS.version + ' · ' + OS.t('term.hello'), 'dim');
  setTimeout(() => input.focus({ preventScroll: true }), SAMPLE_FOCUS_AFTER);
  return { run: (line) => enter(String(line)) };
}

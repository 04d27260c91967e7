// The drop-down console: a terminal-like panel that slides down from the top of the
// screen on the backquote key and runs lines through the shared command table.
(function () {
  'use strict';

  const PROMPT = 'cor@vane:~#';
  const HIDE_AFTER = 220;
  const FOCUS_AFTER = 40;
  // Input types that take no typed text: a backquote there still toggles the console.
  const NOT_TEXT = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']);

  let root = null;
  let out = null;
  let input = null;
  let open = false;
  let greeted = false;
  let returnTo = null;
  let hideTimer = 0;
  let pos = 0;

  const io = {
    kind: 'console',
    history: [],
    print(text, cls) {
      const p = OS.h('p.' + (cls || 'out'), { text: String(text) });
      out.appendChild(p);
      p.scrollIntoView({ block: 'nearest' });
    },
    clear() {
      out.textContent = '';
    },
  };

  function onKey(e) {
    if (e.key === 'Enter') {
      if (e.isComposing) return;
      const line = input.value;
      io.print(PROMPT + ' ' + line, 'cmd');
      input.value = '';
      OS.run(line, io);
      pos = io.history.length;
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (pos > 0) {
        pos--;
        input.value = io.history[pos];
      }
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (pos < io.history.length) {
        pos++;
        input.value = pos < io.history.length ? io.history[pos] : '';
      }
    } else if (e.key === 'Escape') {
      e.preventDefault();
      close();
    }
  }

  function mount() {
    if (root) return;
    out = OS.h('div.con-out', { role: 'log', 'aria-live': 'polite' });
    input = OS.h('input.con-in', {
      type: 'text',
      autocomplete: 'off',
      autocapitalize: 'off',
      spellcheck: false,
      on: { keydown: onKey },
    });
    // While it is open, Tab stays in the console: what lies under it cannot be seen.
    // Escape closes it and gives the keyboard back.
    root = OS.h('section.console#console', { hidden: true, on: { keydown: (e) => OS.focus.cycle(e, root) } }, [
      OS.h('div.con-inner', [out, OS.h('div.con-line', [OS.h('span.ps', PROMPT), input])]),
      OS.h('div.con-lip'),
    ]);
    document.getElementById('os').appendChild(root);
  }

  function motion() {
    return OS.state.motion !== false;
  }

  function show() {
    if (open || !root) return;
    open = true;
    clearTimeout(hideTimer);
    if (OS.shell) {
      if (OS.shell.closeMenu) OS.shell.closeMenu();
      if (OS.shell.hideLauncher) OS.shell.hideLauncher();
    }
    returnTo = document.activeElement;
    root.hidden = false;
    root.setAttribute('aria-label', OS.t('console.label'));
    input.setAttribute('aria-label', OS.t('console.label'));
    if (!greeted) {
      greeted = true;
      io.print(OS.t('console.hello'), 'dim');
    }
    requestAnimationFrame(() => { if (open) root.classList.add('is-open'); });
    setTimeout(() => { if (open) input.focus(); }, FOCUS_AFTER);
  }

  function close() {
    if (!open) return;
    open = false;
    root.classList.remove('is-open');
    const hide = () => { if (!open) root.hidden = true; };
    clearTimeout(hideTimer);
    if (motion()) hideTimer = setTimeout(hide, HIDE_AFTER);
    else hide();
    // The focus goes back only from the console itself, and not when a window opened from
    // it is about to take it.
    const inside = root.contains(document.activeElement);
    if (!OS.focus.pending() && (inside || document.activeElement === document.body)) {
      if (returnTo && returnTo !== document.body && document.contains(returnTo)) returnTo.focus();
      else if (inside) document.activeElement.blur();
    }
    returnTo = null;
  }

  function toggle() {
    if (open) close();
    else show();
  }

  function typesText(el) {
    if (!el || el === document.body) return false;
    if (el.isContentEditable || el.closest('.term')) return true;
    const tag = el.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
    return tag === 'INPUT' && !NOT_TEXT.has(String(el.type).toLowerCase());
  }

  // The backquote key opens and closes the console from anywhere; in a text field it
  // types, unless Ctrl is held.
  function onGlobalKey(e) {
    if (!root || document.documentElement.classList.contains('is-booting')) return;
    if (e.altKey || e.metaKey) return;
    if (e.code !== 'Backquote' && e.key !== '`' && e.key !== '~') return;
    if (!e.ctrlKey && typesText(document.activeElement)) return;
    e.preventDefault();
    toggle();
  }

  window.addEventListener('keydown', onGlobalKey, true);

  OS.console = { mount, isOpen: () => open, open: show, close, toggle };
})();

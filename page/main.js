// Start-up: reads a start state from the address fragment (for this visit only, never
// stored), paints the theme, mounts the shell and the console, shows the boot screen
// when wanted and then opens the windows and runs the actions the fragment asks for.
(function () {
  'use strict';

  const MENUS = ['file', 'edit', 'view', 'window', 'skull'];

  // A piece with a broken percent escape keeps its raw text: a hand-typed address
  // must not stop the desktop from starting.
  function decode(text) {
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return text;
    }
  }

  // "a=1&b&&c=x%20y" → {a: "1", b: "1", c: "x y"}; a later key wins.
  function readFragment(hash) {
    const keys = Object.create(null);
    const fragment = hash.startsWith('#') ? hash.slice(1) : hash;
    for (const piece of fragment.split('&')) {
      if (!piece) continue;
      const at = piece.indexOf('=');
      const key = decode(at === -1 ? piece : piece.slice(0, at));
      const value = at === -1 ? '1' : decode(piece.slice(at + 1));
      keys[key] = value;
    }
    return keys;
  }

  const start = readFragment(window.location.hash);
  // A key whose value is empty acts as if absent.
  const has = (key) => typeof start[key] === 'string' && start[key] !== '';
  const list = (key, sep) => (has(key) ? start[key].split(sep).map((s) => s.trim()).filter(Boolean) : []);

  function cssPx(name, fallback) {
    const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(name));
    return Number.isFinite(v) ? v : fallback;
  }

  // Fixed rectangles for repeatable screenshots.
  function shotRect(id) {
    const top = cssPx('--bar-h', 32);
    const W = window.innerWidth;
    const H = window.innerHeight - top - cssPx('--dock-h', 92);
    switch (id) {
      case 'workbench': return { x: Math.round(0.08 * W), y: top + 18, w: Math.min(1100, 0.8 * W), h: Math.min(680, H - 40) };
      case 'settings': return { x: Math.round(0.1 * W), y: top + 22, w: Math.min(760, 0.52 * W), h: Math.min(520, 0.66 * H) };
      case 'monitor': return { x: Math.round(0.47 * W), y: top + Math.round(0.22 * H), w: Math.min(680, 0.46 * W), h: Math.min(540, 0.74 * H) };
      case 'terminal': return { x: Math.round(0.16 * W), y: top + Math.round(0.38 * H), w: Math.min(600, 0.42 * W), h: Math.min(420, 0.56 * H) };
      default: return null;
    }
  }

  function offers(ctl, name) {
    return ctl && typeof ctl[name] === 'function';
  }

  function afterBoot() {
    let terminal = null;
    for (const id of list('open', ',')) {
      if (!OS.app(id)) continue;
      const rect = has('shot') ? shotRect(id) : null;
      let win;
      try {
        win = OS.wm.open(id, rect ? { rect } : {});
      } catch (e) {
        continue; // one app that fails to open does not stop the others
      }
      if (!win) continue;
      if (id === 'terminal' && !terminal) terminal = win;
      if (id === 'settings' && has('pane') && offers(win.ctl, 'show')) win.ctl.show(start.pane);
    }

    const bench = OS.wm.byApp('workbench')[0];
    if (bench && offers(bench.ctl, 'openFile')) {
      for (const path of list('edit', ',')) bench.ctl.openFile(path);
    }

    if (terminal && offers(terminal.ctl, 'run')) {
      for (const line of list('run', ';')) terminal.ctl.run(line);
    }

    if (has('console') && OS.console) {
      OS.console.open();
      const input = document.querySelector('#console .con-in');
      for (const line of list('console', ';')) {
        if (!input) break;
        input.value = line;
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
      }
    }

    if (has('focus')) {
      const first = OS.wm.byApp(start.focus)[0];
      if (first) OS.wm.restore(first, true);
    }

    if (has('launcher')) {
      const btn = document.querySelector('.dock-launch');
      if (btn) btn.click();
    }

    if (has('menu') && MENUS.includes(start.menu)) {
      const btn = document.querySelector(start.menu === 'skull' ? '.bar-skull' : '.bar-menu[data-menu="' + start.menu + '"]');
      if (btn) btn.click();
    }
  }

  // 1. This visit's overrides, not stored.
  if (has('theme') && OS.theme(start.theme)) OS.state.theme = start.theme;
  if (start.lang === 'en' || start.lang === 'es') OS.state.lang = start.lang;
  for (const key of ['widget', 'blur', 'motion']) {
    if (has(key)) OS.state[key] = start[key] !== '0';
  }

  // 2. Paint.
  const html = document.documentElement;
  OS.applyTheme(OS.state.theme);
  html.classList.toggle('no-blur', OS.state.blur === false);
  html.classList.toggle('no-motion', OS.state.motion === false);
  html.lang = OS.state.lang;

  // 3. The desktop.
  const root = document.getElementById('os');
  OS.shell.mount(root);
  OS.console.mount();

  // 4. The boot screen: as the fragment says, else at every start or the first time.
  const showBoot = has('boot') ? start.boot !== '0' : OS.state.bootEveryStart !== false || OS.store.get('booted', false) !== true;
  OS.store.set('booted', true);

  // 5.
  if (showBoot) OS.boot(afterBoot);
  else afterBoot();
})();

// The launcher: app grid, search over apps, actions and home file names, the Ask and
// Run rows, the one-line command prompt and the power buttons.

const PROMPT = 'cor@vane:~#';
const LAUNCHER_HIDE_AFTER = 160;
const MAX_ACTIONS = 5;
const MAX_FILES = 6;
const HOME_FOLDERS = ['~', '~/Desktop', '~/Documents', '~/Downloads', '~/Projects', '~/projects'];

const L = { open: false, entries: [], sel: -1, hideTimer: 0 };

const launcherIo = {
  kind: 'launcher',
  print(text, cls) {
    L.out.appendChild(h('span.' + (cls || 'out'), { text: String(text) }));
    L.out.appendChild(h('br'));
    L.out.hidden = false;
  },
  clear() {
    L.out.textContent = '';
    L.out.hidden = true;
  },
};

function buildLauncher() {
  L.search = h('input.launch-search', {
    type: 'search',
    autocomplete: 'off',
    spellcheck: false,
    on: { input: drawList, keydown: onSearchKey },
  });
  L.head = h('div.launch-head');
  L.grid = h('div.launch-grid');
  L.runHead = h('div.launch-head');
  L.run = h('input.launch-run', {
    type: 'text',
    autocomplete: 'off',
    spellcheck: false,
    on: { keydown: onRunKey },
  });
  L.out = h('pre.launch-out', { hidden: true });
  L.powerHead = h('div.launch-head');
  L.rebootLabel = h('span');
  L.shutdownLabel = h('span');
  L.el = h('div.launcher.pop#launcher', {
    role: 'dialog',
    hidden: true,
    on: { keydown: onLauncherKey },
  }, [
    h('div.launch-top', [h('span.launch-skull', { html: OS.skull() }), L.search]),
    L.head,
    L.grid,
    L.runHead,
    h('label.launch-runline', [h('span.ps', PROMPT), L.run]),
    L.out,
    h('div.launch-foot', [
      L.powerHead,
      h('div.launch-powers', [
        h('button.launch-power', { type: 'button', on: { click: () => OS.reboot() } }, [h('span.launch-power-ic', { html: OS.icons.reboot }), L.rebootLabel]),
        h('button.launch-power', { type: 'button', on: { click: () => OS.shutdown() } }, [h('span.launch-power-ic', { html: OS.icons.power }), L.shutdownLabel]),
      ]),
    ]),
  ]);
  return L.el;
}

function launcherWords() {
  L.search.placeholder = t('launcher.search');
  L.search.setAttribute('aria-label', t('launcher.search'));
  L.runHead.textContent = t('launcher.run');
  L.run.setAttribute('aria-label', t('launcher.run'));
  L.powerHead.textContent = t('launcher.power');
  L.rebootLabel.textContent = t('menu.reboot');
  L.shutdownLabel.textContent = t('menu.shutdown');
  L.el.setAttribute('aria-label', t('launcher.open'));
}

function showLauncher() {
  if (L.open) return;
  closeMenu();
  launcherWords();
  drawList();
  L.out.hidden = true;
  clearTimeout(L.hideTimer);
  L.open = true;
  L.el.hidden = false;
  el.dock.launch.setAttribute('aria-expanded', 'true');
  requestAnimationFrame(() => {
    if (!L.open) return;
    L.el.classList.add('is-open');
    L.search.focus({ preventScroll: true });
  });
}

function hideLauncher() {
  if (!L.open) return;
  L.open = false;
  L.el.classList.remove('is-open');
  el.dock.launch.setAttribute('aria-expanded', 'false');
  // The keyboard goes back to the button that opened it, and from there to a window the
  // launcher opens and back again when that window closes.
  if (L.el.contains(document.activeElement)) el.dock.launch.focus({ preventScroll: true });
  L.search.value = '';
  clearTimeout(L.hideTimer);
  const hide = () => { if (!L.open) L.el.hidden = true; };
  if (motion()) L.hideTimer = setTimeout(hide, LAUNCHER_HIDE_AFTER);
  else hide();
}

function toggleLauncher() {
  if (L.open) hideLauncher();
  else showLauncher();
}

// While it is open, Tab goes round the launcher's own controls: what lies under it
// cannot be seen. Escape leaves it.
function onLauncherKey(e) {
  if (OS.focus.cycle(e, L.el)) return;
  if (e.key !== 'Escape') return;
  e.preventDefault();
  hideLauncher();
  el.dock.launch.focus({ preventScroll: true });
}

function actionList() {
  const other = OS.state.lang === 'es' ? OS.langs[0] : OS.langs[1];
  return [
    { label: t('menu.newTerminal'), run: openTerminal },
    { label: t('menu.settings'), run: () => openApp('settings') },
    { label: t('launcher.setup'), run: () => openApp('setup') },
    { label: t('menu.widget'), run: () => OS.set('widget', OS.state.widget === false) },
    { label: t('menu.console'), run: () => { if (OS.console) OS.console.toggle(); } },
    { label: t('menu.closeAll'), run: () => OS.wm.closeAll() },
    { label: other.name, run: () => OS.set('lang', other.id) },
  ].concat(OS.themes.map((th) => ({
    label: t('menu.theme') + ': ' + OS.themeName(th),
    run: () => OS.set('theme', th.id),
  })));
}

// A folder opens in a new Files window; a file goes to the newest Workbench.
function openPath(file) {
  if (file.dir) {
    const w = openApp('files');
    if (w && w.ctl && typeof w.ctl.go === 'function') w.ctl.go(file.path);
    return;
  }
  const benches = live('workbench');
  const w = benches.length ? benches[benches.length - 1] : openApp('workbench');
  if (!w) return;
  OS.wm.restore(w, true);
  OS.wm.focus(w);
  if (w.ctl && typeof w.ctl.openFile === 'function') w.ctl.openFile(file.path);
}

function askChat(words) {
  const chats = live('chat');
  const w = chats.length ? chats[0] : openApp('chat');
  if (!w) return;
  OS.wm.restore(w, true);
  OS.wm.focus(w);
  if (w.ctl && typeof w.ctl.ask === 'function') w.ctl.ask(words);
}

function row(icon, label, kind, run, keepOpen) {
  return h('button.launch-row', {
    type: 'button',
    on: {
      click() {
        if (!keepOpen) hideLauncher();
        run();
      },
    },
  }, [
    h('span.launch-row-ic', { html: icon || '' }),
    h('span.launch-row-label', { text: label }),
    h('span.launch-row-kind', { text: kind }),
  ]);
}

function drawList() {
  const raw = L.search.value.trim();
  const q = raw.toLowerCase();
  const hit = (text) => String(text).toLowerCase().includes(q);
  L.head.textContent = t(q ? 'launcher.results' : 'launcher.apps');
  L.grid.classList.toggle('is-list', !!q);
  L.grid.textContent = '';
  const entries = [];
  if (!q) {
    for (const app of OS.apps()) {
      entries.push(h('button.launch-app', {
        type: 'button',
        on: { click: () => { hideLauncher(); openApp(app.id); } },
      }, [h('span.tile', { html: app.icon || '' }), h('span.launch-name', { text: OS.appTitle(app) })]));
    }
  } else {
    for (const app of OS.apps()) {
      if (hit(OS.appTitle(app)) || hit(app.id) || (Array.isArray(app.aliases) && app.aliases.some(hit))) {
        entries.push(row(app.icon, OS.appTitle(app), t('launcher.kindApp'), () => openApp(app.id)));
      }
    }
    for (const act of actionList().filter((a) => hit(a.label)).slice(0, MAX_ACTIONS)) {
      entries.push(row('', act.label, t('launcher.kindAction'), act.run));
    }
    loadFiles();
    for (const file of homeFiles.list.filter((f) => hit(f.name)).slice(0, MAX_FILES)) {
      entries.push(row('', file.path, t(file.dir ? 'launcher.kindFolder' : 'launcher.kindFile'), () => openPath(file)));
    }
    const chat = OS.app('chat');
    if (chat) entries.push(row(chat.icon, t('launcher.ask', { q: raw }), t('launcher.kindAsk'), () => askChat(raw)));
    entries.push(row('', raw, t('launcher.kindRun'), () => runInPrompt(raw), true));
  }
  for (const entry of entries) L.grid.appendChild(entry);
  L.entries = entries;
  select(q && entries.length ? 0 : -1);
}

function select(i) {
  L.sel = i;
  L.entries.forEach((entry, k) => entry.classList.toggle('is-sel', k === i));
  if (i >= 0 && L.entries[i]) L.entries[i].scrollIntoView({ block: 'nearest' });
}

function onSearchKey(e) {
  const n = L.entries.length;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    if (!n) return;
    if (L.sel < 0) select(0);
    else select(clamp(L.sel + (e.key === 'ArrowDown' ? 1 : -1), 0, n - 1));
  } else if (e.key === 'Enter') {
    if (e.isComposing) return;
    e.preventDefault();
    const entry = L.entries[L.sel] || L.entries[0];
    if (entry) entry.click();
  }
}

function runPrompt() {
  const line = L.run.value;
  launcherIo.clear();
  L.run.value = '';
  OS.run(line, launcherIo);
}

function runInPrompt(words) {
  L.run.value = words;
  runPrompt();
}

function onRunKey(e) {
  if (e.key !== 'Enter' || e.isComposing) return;
  e.preventDefault();
  runPrompt();
}

// Home file names for the search: loaded from the paired helper when first asked,
// and dropped when that pairing ends, since a home the page can no longer reach
// must not be offered.
const homeFiles = { list: [], state: 'none', host: null, gen: 0 };

function loadFiles() {
  const host = OS.host;
  if (homeFiles.state !== 'none' || !host || !host.real || typeof host.list !== 'function') return;
  homeFiles.state = 'loading';
  homeFiles.host = host;
  const gen = homeFiles.gen;
  const current = () => gen === homeFiles.gen && OS.host === host;
  const jobs = HOME_FOLDERS.map((folder) => Promise.resolve()
    .then(() => host.list(folder))
    .then((reply) => {
      if (!current()) return;
      const items = reply && Array.isArray(reply.items) ? reply.items : [];
      for (const item of items) {
        if (item.hidden) continue;
        homeFiles.list.push({ name: item.name, path: reply.path + '/' + item.name, dir: !!item.dir });
      }
      if (L.open && L.search.value.trim()) drawList();
    }, () => {}));
  Promise.all(jobs).then(() => { if (gen === homeFiles.gen) homeFiles.state = 'loaded'; });
}

// Another "host" from the same paired helper keeps the names; anything else drops
// them, and answers still on their way are ignored.
function forgetFilesOf(host) {
  if (host && host.real && homeFiles.host === host) return;
  homeFiles.gen += 1;
  homeFiles.list = [];
  homeFiles.state = 'none';
  homeFiles.host = null;
}

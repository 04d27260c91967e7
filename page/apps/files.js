// Files: a browser of the home folder with a small text editor for one file at a time.
// With the helper it shows the real home folder; with the sample host the demo folders.
// It also offers OS.listing, the one way the apps list a folder on either host.
(function () {
  'use strict';

  const h = OS.h;
  const t = OS.t;
  const FOCUS_AFTER = 30; // ms
  const CHECK_EVERY = 150; // ms between looks at a new Terminal's controller
  const FIRST_TYPE_CHECK = 5; // 600 ms after opening
  const LAST_CHECK = 21; // 3000 ms after opening
  const SUMMARY_CHARS = 12000;
  const CONTROL = /[\u0000-\u001F\u007F-\u009F]/;

  const ICON = OS.pix(['###.......', '#..######.', '##########', '#oooooooo#', '#oooooooo#', '#oooooooo#', '#oooooooo#', '##########']);
  const FOLDER = OS.pix(['###.....', '#..####.', '#######.', '#oooooo#', '#oooooo#', '#oooooo#', '########']);
  const FILE = OS.pix(['######..', '#....##.', '#.....#.', '#.oooo#.', '#.....#.', '#.ooo.#.', '#.....#.', '########']);

  const KB = 1024;
  const MB = KB * 1024;
  const GB = MB * 1024;

  function sizeText(n) {
    if (n < KB) return n + ' B';
    if (n < MB) return (n / KB).toFixed(1) + ' KB';
    if (n < GB) return (n / MB).toFixed(1) + ' MB';
    return (n / GB).toFixed(1) + ' GB';
  }

  function timeText(mtime) {
    if (!mtime) return '';
    return new Date(mtime * 1000).toLocaleString(OS.state.lang === 'es' ? 'es-ES' : 'en-US', {
      year: 'numeric',
      month: 'short',
      day: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
    });
  }

  function errorText(err) {
    return err && err.message ? err.message : String(err);
  }

  function parentOf(path) {
    if (path === '~' || path === '/') return path;
    const cut = path.lastIndexOf('/');
    if (cut <= 0) return path.startsWith('~') ? '~' : '/';
    return path.slice(0, cut);
  }

  function childOf(folder, name) {
    return (folder.endsWith('/') ? folder.slice(0, -1) : folder) + '/' + name;
  }

  // The folder as one literal shell word; "~/" stays outside the quotes so it expands.
  function shellWord(path) {
    const quote = (s) => "'" + s.split("'").join("'\\''") + "'";
    if (path === '~') return '~';
    if (path.startsWith('~/')) return '~/' + quote(path.slice(2));
    return quote(path);
  }

  // A folder's listing, {path, items}, from either host. The sample host knows only
  // names (folders end in "/").
  function listing(path) {
    const host = OS.host;
    if (typeof host.list === 'function') return Promise.resolve().then(() => host.list(path));
    return Promise.resolve().then(() => host.ls(path)).then((names) => {
      if (!Array.isArray(names)) throw new Error(t('cmd.noSuch', { path }));
      return {
        path: host.norm(path),
        items: names.map((name) => ({
          name: name.endsWith('/') ? name.slice(0, -1) : name,
          dir: name.endsWith('/'),
          size: 0,
          mtime: 0,
          hidden: false,
        })),
      };
    });
  }

  function openWindowOf(id) {
    const wins = OS.wm.byApp(id).filter((w) => !w.closing);
    return wins.length ? wins[wins.length - 1] : OS.wm.open(id);
  }

  function inWorkbench(path) {
    const w = openWindowOf('workbench');
    if (!w) return;
    OS.wm.restore(w, true);
    OS.wm.focus(w);
    if (w.ctl && typeof w.ctl.openFile === 'function') w.ctl.openFile(path);
  }

  function open(win) {
    win.body.classList.add('is-flush');
    const st = { cwd: '~', hidden: false, file: null, asked: 0 };
    const ed = {}; // the editor view's parts while a file is open

    const up = h('button.btn.fl-up', { type: 'button', text: '↑', on: { click: () => go(parentOf(st.cwd)) } });
    const pathEl = h('code.fl-path');
    const toggle = h('button.btn.fl-toggle', { type: 'button', on: { click: flipHidden } });
    const banner = h('p.fl-banner');
    const list = h('div.fl-list', { role: 'listbox', on: { contextmenu: backgroundMenu, keydown: moveFocus } });
    const editorView = h('div.fl-editor', { hidden: true });
    win.body.appendChild(h('div.fl', [h('div.fl-bar', [up, pathEl, toggle]), banner, list, editorView]));

    function words() {
      toggle.textContent = t(st.hidden ? 'files.hideHidden' : 'files.showHidden');
      up.title = t('files.up');
      up.setAttribute('aria-label', t('files.up'));
      banner.textContent = t(OS.host.real ? 'files.real' : 'files.demo');
      banner.classList.toggle('is-demo', !OS.host.real);
      banner.classList.remove('is-bad');
      list.setAttribute('aria-label', OS.appTitle(win.app));
      if (st.file) drawEditorWords();
    }

    function bannerSays(text) {
      banner.textContent = text;
      banner.classList.add('is-bad');
    }

    function note(text, bad) {
      list.textContent = '';
      list.appendChild(h(bad ? 'p.fl-note.is-bad' : 'p.fl-note', { text }));
    }

    function leaveEditor() {
      st.file = null;
      editorView.hidden = true;
      editorView.textContent = '';
      list.hidden = false;
    }

    // Only the answer to the newest request counts: every listing and every file opened
    // takes a new number, and an older answer arriving late is dropped.
    function go(path) {
      const asked = ++st.asked;
      leaveEditor();
      pathEl.textContent = path;
      note(t('files.loading'));
      words();
      listing(path).then((res) => {
        if (asked !== st.asked) return;
        st.cwd = res.path;
        pathEl.textContent = res.path;
        drawRows(res.path, (res.items || []).filter((item) => st.hidden || !item.hidden));
      }, (err) => {
        if (asked === st.asked) note(errorText(err), true);
      });
    }

    function drawRows(folder, items) {
      if (!items.length) {
        note(t('files.empty'));
        return;
      }
      const real = OS.host.real;
      list.textContent = '';
      for (const item of items) {
        list.appendChild(h('button.fl-row', {
          type: 'button',
          role: 'option',
          'aria-selected': 'false',
          on: {
            dblclick: () => openItem(folder, item),
            keydown(e) {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              openItem(folder, item);
            },
            contextmenu: (e) => rowMenu(e, folder, item),
            focus: (e) => e.currentTarget.setAttribute('aria-selected', 'true'),
            blur: (e) => e.currentTarget.setAttribute('aria-selected', 'false'),
          },
        }, [
          h('span.fl-ic', { html: item.dir ? FOLDER : FILE }),
          h('span.fl-name', { text: item.name }),
          h('span.fl-size', { text: !item.dir && real ? sizeText(item.size) : '' }),
          h('span.fl-time', { text: timeText(item.mtime) }),
        ]));
      }
    }

    function moveFocus(e) {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      const rows = [...list.querySelectorAll('.fl-row')];
      if (!rows.length) return;
      e.preventDefault();
      const at = rows.indexOf(document.activeElement);
      const next = e.key === 'ArrowDown' ? Math.min(rows.length - 1, at + 1) : Math.max(0, at - 1);
      rows[next].focus();
    }

    function openItem(folder, item) {
      const path = childOf(folder, item.name);
      if (item.dir) go(path);
      else openFile(path);
    }

    function openFile(path) {
      const asked = ++st.asked;
      Promise.resolve().then(() => OS.host.cat(path)).then((text) => {
        if (asked !== st.asked) return;
        if (text === undefined) throw new Error(t('cmd.noSuch', { path }));
        showEditor(path, text);
      }).catch((err) => {
        if (asked === st.asked) bannerSays(path + ': ' + errorText(err));
      });
    }

    function showEditor(path, text) {
      st.file = path;
      list.hidden = true;
      editorView.hidden = false;
      editorView.textContent = '';
      pathEl.textContent = path;
      ed.text = h('textarea.fl-text', {
        spellcheck: false,
        'aria-label': path,
        on: {
          keydown(e) {
            if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 's' || e.key === 'S')) {
              e.preventDefault();
              if (!ed.save.disabled) ed.save.click();
            }
          },
        },
      });
      ed.text.value = text;
      ed.status = h('span.fl-status');
      ed.back = h('button.btn.fl-back', { type: 'button', on: { click: () => go(st.cwd) } });
      ed.save = h('button.btn.fl-save', { type: 'button', disabled: typeof OS.host.write !== 'function', on: { click: save } });
      ed.summarize = h('button.btn.fl-sum', { type: 'button', on: { click: summarize } });
      ed.ai = h('div.fl-ai');
      editorView.appendChild(h('div.fl-edbar', [ed.back, h('code.fl-path', { text: path }), ed.status, ed.summarize, ed.save]));
      editorView.appendChild(ed.ai);
      editorView.appendChild(ed.text);
      drawEditorWords();
      setTimeout(() => { if (st.file === path) ed.text.focus({ preventScroll: true }); }, FOCUS_AFTER);
    }

    function drawEditorWords() {
      ed.back.textContent = t('files.back');
      ed.save.textContent = t('files.save');
      ed.summarize.textContent = t('files.summarize');
      ed.summarize.title = t('files.summarizeHow');
      if (!ed.summarizing) ed.summarize.disabled = !OS.ai.ready();
    }

    function save() {
      const file = st.file;
      const text = ed.text.value;
      const status = ed.status;
      status.textContent = t('files.saving');
      status.classList.remove('is-bad');
      Promise.resolve().then(() => OS.host.write(file, text)).then(() => {
        status.textContent = t('files.saved');
      }, (err) => {
        status.textContent = errorText(err);
        status.classList.add('is-bad');
      });
    }

    function summarize() {
      const button = ed.summarize;
      const panel = OS.aiPanel(ed.ai, { title: t('files.summarize') });
      button.disabled = true;
      ed.summarizing = true;
      const question = st.file + '\n\n' + ed.text.value.slice(0, SUMMARY_CHARS);
      OS.ai.quick(t('files.summarizeSystem'), question, (text) => panel.text(text))
        .then((answer) => panel.done(answer), (err) => panel.error(errorText(err)))
        .then(() => {
          ed.summarizing = false;
          button.disabled = false;
        });
    }

    function flipHidden() {
      st.hidden = !st.hidden;
      go(st.cwd);
    }

    function terminalHere(folder) {
      if (!OS.host.real) {
        OS.wm.open('terminal');
        return;
      }
      if (CONTROL.test(folder)) {
        // A name could carry a keystroke that ends the cd line and starts a command of
        // its own: the Terminal opens in home instead, and this says why.
        OS.wm.open('terminal');
        bannerSays(t('files.noCd', { path: folder.replace(new RegExp(CONTROL.source, 'g'), '?') }));
        return;
      }
      const term = OS.wm.open('terminal');
      if (!term) return;
      let checks = 0;
      const look = () => {
        checks += 1;
        if (term.closing) return;
        if (checks >= FIRST_TYPE_CHECK && term.ctl && typeof term.ctl.type === 'function') {
          term.ctl.type('cd ' + shellWord(folder) + '\r');
          return;
        }
        if (checks < LAST_CHECK) setTimeout(look, CHECK_EVERY);
      };
      look();
    }

    function copyPath(path) {
      if (navigator.clipboard) navigator.clipboard.writeText(path).catch(() => {});
    }

    function rowMenu(e, folder, item) {
      if (!OS.contextMenu) return;
      const path = childOf(folder, item.name);
      const items = [{ label: t('ctx.openIt'), run: () => openItem(folder, item) }];
      if (item.dir) items.push({ label: t('ctx.terminalHere'), run: () => terminalHere(path) });
      else items.push({ label: t('ctx.inWorkbench'), run: () => inWorkbench(path) });
      items.push({ label: t('ctx.copyPath'), run: () => copyPath(path) });
      OS.contextMenu(e, items);
    }

    function backgroundMenu(e) {
      if (!OS.contextMenu || (e.target instanceof Element && e.target.closest('.fl-row'))) return;
      OS.contextMenu(e, [
        { label: t('ctx.refresh'), run: () => go(st.cwd) },
        { label: t('ctx.terminalHere'), run: () => terminalHere(st.cwd) },
        { label: t('ctx.hidden'), check: st.hidden, run: flipHidden },
      ]);
    }

    // Another host (paired, unpaired) means another home: start over there. The same host
    // announcing news of its data (a model key, a model chosen) keeps an open file and
    // what was typed into it, and lists the folder again while listing.
    let shownHost = OS.host;
    const onHost = () => {
      if (OS.host !== shownHost) {
        shownHost = OS.host;
        go('~');
      } else if (st.file) {
        words();
      } else {
        go(st.cwd);
      }
    };
    OS.on('host', onHost);
    go('~');

    return {
      go: (path) => go(String(path)),
      refresh() {
        if (st.file) words();
        else go(st.cwd);
      },
      close() {
        OS.off('host', onHost);
      },
    };
  }

  OS.listing = listing;

  OS.registerApp({
    id: 'files',
    title: { en: 'Files', es: 'Archivos' },
    aliases: ['finder', 'explorer', 'archivos'],
    icon: ICON,
    category: 'system',
    pinned: true,
    size: { w: 720, h: 480, minW: 420, minH: 260 },
    open,
  });
})();

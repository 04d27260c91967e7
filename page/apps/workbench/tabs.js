// Tabs and the editor. A tab is known by its file's own home form as the helper reports
// it, so ~/a, a and /home/me/a are one tab, not three copies that overwrite each other.

function makeEditor(wb) {
  if (wb.editor) return wb.editor;
  wb.editor = OS.editor(wb.el.edHost, {
    label: t('wb.editor'),
    onChange(text) {
      const tab = wb.active;
      if (!tab) return;
      tab.text = text;
      const dirty = text !== tab.saved;
      if (dirty !== tab.dirty) {
        tab.dirty = dirty;
        drawTabs(wb);
      }
      drawStatus(wb);
    },
    onSave: () => save(wb),
    onCursor(line, col) {
      wb.el.pos.textContent = wb.active ? t('wb.pos', { line, col }) : '';
    },
  });
  return wb.editor;
}

function drawTabs(wb) {
  const el = wb.el;
  el.tabs.textContent = '';
  for (const tab of wb.tabs) {
    const on = tab === wb.active;
    el.tabs.appendChild(h(on ? 'div.wb-tab.is-on' : 'div.wb-tab', { role: 'tab', 'aria-selected': String(on), title: tab.path }, [
      h('button.wb-tab-name', { type: 'button', on: { click: () => showTab(wb, tab) } }, [
        baseName(tab.path),
        tab.dirty ? h('span.wb-dot', { text: '●' }) : null,
      ]),
      h('button.wb-tab-x', { type: 'button', text: '×', 'aria-label': t('win.close'), on: { click: () => closeTab(wb, tab) } }),
    ]));
  }
  el.empty.hidden = wb.tabs.length > 0;
  el.edHost.hidden = wb.tabs.length === 0;
}

function showTab(wb, tab) {
  // Showing the tab already in the editor keeps its caret and scroll.
  const again = wb.active === tab && wb.editor && wb.editor.value() === tab.text;
  wb.active = tab;
  drawTabs(wb);
  const ed = makeEditor(wb);
  if (!again) ed.set(tab.text, tab.lang);
  ed.readOnly(!canSave(tab));
  drawStatus(wb);
  markTree(wb);
  if (wb.aiOpen) drawAI(wb);
  ed.focus();
}

function findTab(wb, path) {
  return wb.tabs.find((tab) => tab.path === path || tab.asked.has(path)) || null;
}

// {path, text} of a file, or nothing when there is none. The helper names the file in
// its own home form; the sample host's names are already in one form.
function readFile(host, path) {
  if (typeof host.read === 'function') return Promise.resolve().then(() => host.read(path));
  return Promise.resolve().then(() => host.cat(path)).then((text) => (text === undefined ? undefined : { path: host.norm(path), text }));
}

// Settles once the page knows its host for good: the helper build pairs as it starts (from
// the address or a stored token), and a file asked for meanwhile is meant for that host.
function hostSettled() {
  return OS.helper && OS.helper.available && OS.helper.ready ? OS.helper.ready : Promise.resolve();
}

// Opens run one after another, so tabs come in the order they were asked for and two
// quick opens of one file make one tab.
function openFile(wb, path) {
  const asked = String(path);
  const job = wb.opening.then(hostSettled).then(() => openNow(wb, asked));
  wb.opening = job.catch(() => {});
  return job;
}

function openNow(wb, asked) {
  if (wb.closed) return false;
  const host = OS.host;
  // A clean tab read from another host is read again from this one; unsaved changes stay
  // on view whatever their host.
  const known = findTab(wb, asked);
  if (known && (known.host === host || known.dirty)) {
    showTab(wb, known);
    return true;
  }
  return readFile(host, asked).then((file) => {
    if (wb.closed) return false;
    if (!file) throw new Error(t('cmd.noSuch', { path: asked }));
    let tab = findTab(wb, file.path);
    if (tab && tab.host !== host && !tab.dirty) Object.assign(tab, { path: file.path, text: file.text, saved: file.text, host });
    if (!tab) {
      tab = { path: file.path, text: file.text, saved: file.text, dirty: false, lang: OS.editor.langFor(file.path), asked: new Set(), host };
      wb.tabs.push(tab);
    }
    tab.asked.add(asked);
    showTab(wb, tab);
    return true;
  }).catch((err) => {
    if (!wb.closed) noteSays(wb, baseName(asked) + ': ' + errorText(err));
    return false;
  });
}

function closeTab(wb, tab) {
  if (tab.dirty && !window.confirm(t('wb.discard', { name: baseName(tab.path) }))) return;
  const at = wb.tabs.indexOf(tab);
  if (at === -1) return;
  wb.tabs.splice(at, 1);
  if (wb.active !== tab) {
    drawTabs(wb);
    return;
  }
  const next = wb.tabs[at - 1] || wb.tabs[0];
  if (next) {
    showTab(wb, next);
    return;
  }
  wb.active = null;
  drawTabs(wb);
  drawStatus(wb);
  markTree(wb);
  if (wb.aiOpen) drawAI(wb);
}

// Keys typed while the save is on its way stay: the tab is clean only if its text is
// still what was written.
function save(wb) {
  const tab = wb.active;
  if (!canSave(tab) || !wb.editor) return;
  const text = wb.editor.value();
  const state = wb.el.state;
  state.textContent = t('files.saving');
  state.classList.remove('is-unsaved');
  Promise.resolve().then(() => OS.host.write(tab.path, text)).then(() => {
    tab.saved = text;
    tab.dirty = tab.text !== text;
    if (wb.closed) return;
    drawTabs(wb);
    if (wb.active === tab) drawStatus(wb);
  }, (err) => {
    if (wb.closed || wb.active !== tab) return;
    state.textContent = errorText(err);
    state.classList.add('is-unsaved');
  });
}

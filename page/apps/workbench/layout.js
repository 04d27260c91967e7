// Workbench, the desktop's programming environment: a folder tree, tabs of files in the
// desktop's own editor, a real terminal panel, a status bar and an AI panel. This part
// builds the window and draws its words and status.

const h = OS.h;
const t = OS.t;
const ICON_ROWS = ['..##....##..', '.##......##.', '##..oo....##', '##...oo...##', '##..oo....##', '.##......##.', '..##....##..'];
const TERM_FOCUS_AFTER = 30; // ms

function errorText(err) {
  return err && err.message ? err.message : String(err);
}

function baseName(path) {
  const parts = String(path).split('/');
  return parts[parts.length - 1] || String(path);
}

function canWrite() {
  return typeof OS.host.write === 'function';
}

// A tab is saved only to the host its text was read from. One left open from another
// host (a demo file from before the page paired) holds that host's text: written here, it
// would replace this host's file of that name.
function canSave(tab) {
  return !!tab && canWrite() && tab.host === OS.host;
}

function terminalPossible() {
  return !!(OS.host.real && typeof OS.host.ptyTicket === 'function' && typeof OS.mountTerminal === 'function' &&
    typeof window.Terminal === 'function');
}

function build(win) {
  const wb = {
    win,
    tabs: [],
    active: null,
    editor: null,
    term: null,
    termOpen: false,
    root: '~',
    treeAsked: 0,
    opening: Promise.resolve(),
    chat: [],
    running: null,
    models: [],
    aiOpen: false,
    closed: false,
    el: {},
  };
  const el = wb.el;
  el.root = h('input.wb-root', {
    type: 'text',
    spellcheck: false,
    autocomplete: 'off',
    value: '~',
    on: { keydown: (e) => { if (e.key === 'Enter') setRoot(wb, el.root.value); } },
  });
  el.tree = h('div.wb-tree', { role: 'tree' });
  el.tabs = h('div.wb-tabs', { role: 'tablist' });
  el.edHost = h('div.wb-ed', { hidden: true });
  el.empty = h('div.wb-empty');
  el.term = h('div.wb-term', { hidden: true });
  el.note = h('span.wb-note');
  el.pos = h('span.wb-pos');
  el.lang = h('span.wb-lang');
  el.state = h('span.wb-state');
  el.aiBtn = h('button.btn.wb-ai-btn', { type: 'button', on: { click: () => toggleAI(wb) } });
  el.termBtn = h('button.btn.wb-term-btn', { type: 'button', on: { click: () => toggleTerm(wb) } });
  el.save = h('button.btn.wb-save', { type: 'button', on: { click: () => save(wb) } });
  el.ai = h('aside.wb-ai', { hidden: true });
  el.grid = h('div.wb', [
    h('aside.wb-side', [el.root, el.tree]),
    h('div.wb-main', [
      el.tabs,
      h('div.wb-center', [el.edHost, el.empty]),
      el.term,
      h('footer.wb-status', [el.note, el.pos, el.lang, el.state, el.aiBtn, el.termBtn, el.save]),
    ]),
    el.ai,
  ]);
  win.body.classList.add('is-flush');
  win.body.appendChild(el.grid);
  return wb;
}

// Words and status, on start, on refresh and on every host change.
function drawWords(wb) {
  const el = wb.el;
  el.root.placeholder = t('wb.folder');
  el.root.setAttribute('aria-label', t('wb.folder'));
  el.tree.setAttribute('aria-label', t('wb.folder'));
  el.save.textContent = t('files.save');
  el.termBtn.textContent = t('wb.terminal');
  el.termBtn.disabled = !terminalPossible();
  el.aiBtn.textContent = t('ai.button');
  el.aiBtn.disabled = !OS.ai.ready();
  el.empty.textContent = '';
  el.empty.appendChild(h('div.wb-mark', { html: OS.pix(ICON_ROWS) }));
  el.empty.appendChild(h('p.wb-hint', { text: t('wb.emptyHint') }));
  el.empty.appendChild(h('p.wb-keys', { text: t('wb.keys') }));
  el.note.textContent = OS.host.real ? '' : t('wb.demo');
  el.note.classList.remove('is-bad');
  if (wb.aiOpen) drawAI(wb);
  drawStatus(wb);
}

function drawStatus(wb) {
  const el = wb.el;
  const tab = wb.active;
  el.save.disabled = !canSave(tab);
  el.lang.textContent = tab ? OS.editor.langName(tab.lang) : '';
  el.state.classList.toggle('is-unsaved', !!(tab && tab.dirty));
  el.state.textContent = !tab ? '' : t(tab.dirty ? 'wb.modified' : 'files.saved');
  if (!tab) el.pos.textContent = '';
}

function noteSays(wb, text) {
  wb.el.note.textContent = text;
  wb.el.note.classList.add('is-bad');
}

// The terminal panel, the window's keys, and the app itself.

// One terminal per window, made the first time the panel opens, in the tree's root;
// hiding the panel keeps it running.
function toggleTerm(wb) {
  if (wb.el.termBtn.disabled) return;
  if (wb.termOpen) {
    wb.termOpen = false;
    wb.el.term.hidden = true;
    // The focus leaves the hidden panel for the editor, or the button that brings it back.
    if (wb.editor && wb.active) wb.editor.focus();
    else wb.el.termBtn.focus();
    return;
  }
  wb.termOpen = true;
  wb.el.term.hidden = false;
  if (!wb.term) wb.term = OS.mountTerminal(wb.el.term, wb.root);
  setTimeout(() => {
    if (!wb.term || !wb.termOpen) return;
    wb.term.refit();
    wb.term.focus();
  }, TERM_FOCUS_AFTER);
}

function onKey(wb, e) {
  if (e.altKey) return;
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  if (mod && key === 'i') {
    e.preventDefault();
    toggleAI(wb);
  } else if (mod && key === 'w' && wb.active) {
    e.preventDefault();
    closeTab(wb, wb.active);
  }
}

// Ctrl+J is taken before the terminal sees it (it would type a line feed there), so it
// also hides the panel from inside it.
function onTermKey(wb, e) {
  if (e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'j') {
    e.preventDefault();
    e.stopPropagation();
    toggleTerm(wb);
  }
}

function openWorkbench(win) {
  const wb = build(win);
  win.body.addEventListener('keydown', (e) => onKey(wb, e));
  win.body.addEventListener('keydown', (e) => onTermKey(wb, e), true);
  const onHost = () => {
    if (wb.editor && wb.active) wb.editor.readOnly(!canSave(wb.active));
    drawWords(wb);
    listRoot(wb);
    if (wb.aiOpen) loadModels(wb);
  };
  OS.on('host', onHost);
  drawTabs(wb);
  drawWords(wb);
  listRoot(wb);

  return {
    openFile: (path) => openFile(wb, path),
    refresh: () => drawWords(wb),
    close() {
      wb.closed = true;
      OS.off('host', onHost);
      if (wb.running) wb.running.stop();
      wb.running = null;
      if (wb.term) wb.term.close();
      wb.term = null;
      if (wb.editor) wb.editor.destroy();
      wb.editor = null;
    },
    editor: () => wb.editor || undefined,
    toggleTerm: () => toggleTerm(wb),
    toggleAI: () => toggleAI(wb),
    ask: (text, include) => ask(wb, text, include),
    chat: () => wb.chat,
  };
}

OS.registerApp({
  id: 'workbench',
  title: { en: 'Workbench', es: 'Workbench' },
  aliases: ['ide', 'code', 'editor', 'wb'],
  icon: OS.pix(ICON_ROWS),
  category: 'dev',
  pinned: true,
  size: { w: 1040, h: 640, minW: 560, minH: 340 },
  open: openWorkbench,
});

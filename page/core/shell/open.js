// Opening apps for the shell's menus, dock, launcher and icons: a missing app or one whose
// window fails to open leaves a short notice above the dock instead of an error.

const NOTE_FOR = 4000;

// A short line above the dock, for an action that could not be done.
function notice(text) {
  if (!root) return;
  const note = h('div.shell-note', { role: 'status', text });
  root.appendChild(note);
  setTimeout(() => note.remove(), NOTE_FOR);
}

// Apps of later releases may be missing: the action then says so and does nothing.
function openApp(id, opts) {
  if (!OS.app(id)) {
    notice(t('cmd.noApp', { name: id }));
    return null;
  }
  try {
    return OS.wm.open(id, opts);
  } catch (err) {
    notice(OS.appTitle(OS.app(id)) + ': ' + message(err));
    return null;
  }
}

function openTerminal() {
  return openApp('terminal');
}

function live(appId) {
  return OS.wm.byApp(appId).filter((w) => !w.closing);
}

function recordOf(winEl) {
  return OS.wm.list().find((w) => w.el === winEl) || null;
}

// Brings every window of an app forward in its old stacking order.
function bringForward(wins) {
  const order = wins.slice().sort((a, b) => (a.z || 0) - (b.z || 0));
  for (const w of order) OS.wm.restore(w, true);
  OS.wm.focus(order[order.length - 1]);
}

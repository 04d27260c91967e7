// Where the keyboard goes as windows come and go.

// The keyboard follows windows: a window opened or brought back takes the focus, on the
// control it last had, else its first control, else the window itself, so Tab goes
// through it first; closing it gives the focus back to what had it. These moves wait
// for the window's first painted frame (OS.focus.later): focusing it at once would make
// the browser lay out the new window inside the click, a second time in that frame.
function takeKeyboard(win) {
  if (win.closing || win.state === 'min' || !win.el.isConnected) return;
  if (win.el.contains(document.activeElement)) return; // the app has placed it
  const all = OS.focus.stops(win.body);
  const last = all.includes(win.lastFocus) ? [win.lastFocus] : [];
  for (const el of last.concat(all)) {
    if (OS.focus.put(el)) return;
  }
  OS.focus.put(win.el);
}

function handOver(win) {
  OS.focus.later(() => takeKeyboard(win));
}

function giveKeyboardBack(win) {
  const now = document.activeElement;
  if (now && now !== document.body && !win.el.contains(now)) return; // it has moved on
  // A dock item or desktop icon drawn anew meanwhile is the same control to the person.
  const back = OS.focus.same(win.returnFocus);
  if (back && OS.focus.put(back)) return;
  const next = active();
  if (next) takeKeyboard(next);
  else if (now && now !== document.body) now.blur();
}

// The focus never rests in a window behind others: entering one brings it forward. And
// a window that draws itself anew (a list that arrives after it opened) keeps the focus
// it had: the control drawn in place of the one that held it, else the window itself.
// So does a window whose control is put to sleep or hidden while it has the focus (a
// button that waits for the answer to its own request).
function followFocus(win) {
  win.el.addEventListener('focusin', (e) => {
    win.lastFocus = e.target;
    if (!win.closing && win.state !== 'min' && active() !== win) focus(win);
  });
  win.el.addEventListener('focusout', (e) => {
    const gone = e.target;
    if (e.relatedTarget) return; // it went to another control
    queueMicrotask(() => {
      if (win.closing || win.state === 'min' || !win.el.isConnected) return;
      const now = document.activeElement;
      if (now && now !== document.body) return;
      // Still able to hold it: the person sent the focus away (a press on the desktop).
      if (gone.isConnected && !gone.disabled && gone.getClientRects().length > 0) return;
      if (!OS.focus.put(OS.focus.same(gone, win.body))) OS.focus.put(win.el);
    });
  });
}

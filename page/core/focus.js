// The keyboard's place on the desktop: where Tab stops, Tab kept inside a panel while it
// is open, the one way out of a control that keeps Tab for itself, a control found again
// after it was drawn anew, and focus moves put off until the next frame is painted.
(function () {
  'use strict';

  const TAB_STOPS = 'input:not([type="hidden"]), select, textarea, button, a[href], [tabindex], [contenteditable=""], [contenteditable="true"]';
  const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

  // Where Tab stops inside root, in document order: the controls shown, enabled and not
  // inert, that no negative tabindex takes out of the order.
  function stops(root) {
    return [...root.querySelectorAll(TAB_STOPS)].filter((n) => n.tabIndex >= 0 && !n.disabled &&
      !n.closest('[inert]') && n.getClientRects().length > 0 && getComputedStyle(n).visibility !== 'hidden');
  }

  // Focus without scrolling; whether it took.
  function put(el) {
    if (!el) return false;
    el.focus({ preventScroll: true });
    return document.activeElement === el;
  }

  function plainTab(e) {
    return e.key === 'Tab' && !e.defaultPrevented && !e.ctrlKey && !e.altKey && !e.metaKey;
  }

  // Tab past the last stop of root comes round to its first, Shift+Tab past the first to
  // its last. The desktop does this for the whole page (the focus never leaves it for the
  // browser's own bar, where no ring shows) and an open panel for itself.
  function cycle(e, root) {
    if (!plainTab(e)) return false;
    const all = stops(root);
    if (!all.length) return false;
    const at = document.activeElement;
    const to = e.shiftKey ? (at === all[0] ? all[all.length - 1] : null) : (at === all[all.length - 1] ? all[0] : null);
    if (!to) return false;
    e.preventDefault();
    put(to);
    return true;
  }

  // The terminal and the code editor keep Tab (completion, indenting) and Escape (the
  // shell's and the editor's own). The way on is the one editors in the browser use:
  // Escape, then Tab or Shift+Tab moves the focus as anywhere else. The Escape still
  // reaches the control; any other key in between keeps Tab for it.
  function tabOut(el) {
    let armed = false;
    el.addEventListener('keydown', (e) => {
      if (armed && plainTab(e)) {
        armed = false;
        // Kept from the control beneath, so the browser moves the focus on.
        e.stopPropagation();
        return;
      }
      if (MODIFIERS.has(e.key)) return;
      armed = e.key === 'Escape' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey;
    }, true);
    el.addEventListener('focusout', () => { armed = false; });
  }

  // The control drawn in el's place when el was drawn anew: the same kind of element
  // carrying the same data attributes, inside root. Only a control that says which
  // thing it stands for (a data attribute) can be told apart from its neighbours.
  function same(el, root) {
    if (!el) return null;
    if (el.isConnected) return el;
    const data = [...el.attributes].filter((a) => a.name.startsWith('data-'));
    if (!data.length) return null;
    const sel = el.tagName.toLowerCase() + (el.classList.length ? '.' + CSS.escape(el.classList[0]) : '') +
      data.map((a) => '[' + a.name + '="' + CSS.escape(a.value) + '"]').join('');
    return (root || document).querySelector(sel);
  }

  // Focus moves that would make the browser lay out a window it has not drawn yet wait
  // until that frame is painted, in the order asked. A key pressed meanwhile finds them
  // done. One asked for before the focus went somewhere else (a click, or the page's own
  // move) is dropped: the focus has found its place.
  let queue = [];
  let asked = false;
  let settling = false;

  function settle() {
    asked = false;
    const jobs = queue;
    queue = [];
    settling = true;
    try {
      for (const job of jobs) if (!job.stale) job.run();
    } finally {
      settling = false;
    }
  }

  function later(run) {
    const from = document.activeElement;
    queue.push({ run, from, stale: false });
    if (asked) return;
    asked = true;
    requestAnimationFrame(() => setTimeout(() => { if (asked) settle(); }, 0));
  }

  // Whether a move is waiting: a panel closing meanwhile leaves the focus to it.
  const pending = () => queue.length > 0;

  window.addEventListener('keydown', () => { if (queue.length) settle(); }, true);
  document.addEventListener('focusin', (e) => {
    if (settling || e.target === document.body) return;
    // The control drawn anew in place of the one that had it is no other place.
    for (const job of queue) if (e.target !== job.from && e.target !== same(job.from)) job.stale = true;
  }, true);

  OS.focus = { stops, put, cycle, tabOut, same, later, pending };
})();

// The find bar: case-insensitive search as you type, Enter for the next match and
// Shift+Enter for the one before, wrapping at either end, with a count of the matches
// (overlapping ones too).

function buildFind(ed) {
  const h = OS.h;
  ed.findIn = h('input.ed-find-in', {
    type: 'text',
    spellcheck: false,
    autocomplete: 'off',
    placeholder: OS.t('ed.find'),
    'aria-label': OS.t('ed.find'),
    on: {
      input: () => findNext(ed, false, true),
      keydown(e) {
        if (e.key === 'Enter' && !e.isComposing) {
          e.preventDefault();
          findNext(ed, e.shiftKey, false);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          hideFind(ed);
          ed.ta.focus({ preventScroll: true });
        }
      },
    },
  });
  ed.findInfo = h('span.ed-find-info', { 'aria-live': 'polite' });
  ed.findBar = h('div.ed-find', { hidden: true }, [ed.findIn, ed.findInfo]);
}

function openFind(ed) {
  const ta = ed.ta;
  const picked = ta.value.slice(ta.selectionStart, ta.selectionEnd);
  if (picked && !picked.includes('\n')) ed.findIn.value = picked;
  ed.findIn.placeholder = OS.t('ed.find');
  ed.findIn.setAttribute('aria-label', OS.t('ed.find'));
  ed.findBar.hidden = false;
  ed.findIn.focus({ preventScroll: true });
  ed.findIn.select();
  countMatches(ed);
}

function hideFind(ed) {
  ed.findBar.hidden = true;
}

function countMatches(ed) {
  const query = ed.findIn.value.toLowerCase();
  if (!query) {
    ed.findInfo.textContent = '';
    return;
  }
  const text = ed.ta.value.toLowerCase();
  let n = 0;
  for (let i = text.indexOf(query); i !== -1; i = text.indexOf(query, i + 1)) n++;
  ed.findInfo.textContent = n ? n + ' ' + OS.t('ed.matches') : OS.t('ed.noMatch');
}

// Forwards from the end of the selection (from its start while typing, so the match
// grows with the query instead of jumping past it), backwards from just before it.
function findNext(ed, backwards, typing) {
  countMatches(ed);
  const raw = ed.findIn.value;
  const query = raw.toLowerCase();
  if (!query) return;
  const ta = ed.ta;
  const text = ta.value.toLowerCase();
  let at;
  if (backwards) {
    at = ta.selectionStart > 0 ? text.lastIndexOf(query, ta.selectionStart - 1) : -1;
    if (at === -1) at = text.lastIndexOf(query);
  } else {
    at = text.indexOf(query, typing ? ta.selectionStart : ta.selectionEnd);
    if (at === -1) at = text.indexOf(query);
  }
  if (at === -1) return;
  ta.focus({ preventScroll: true });
  ta.setSelectionRange(at, at + raw.length);
  caret(ed);
  reveal(ed);
  ed.findIn.focus({ preventScroll: true });
}

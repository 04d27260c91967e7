// The editor's keys. Edits it makes for the user go through the browser's insert-text
// command, so each one is a single step of the textarea's own undo.

function insert(ed, text) {
  const ta = ed.ta;
  ta.focus({ preventScroll: true });
  let done = false;
  try {
    done = document.execCommand('insertText', false, text);
  } catch (e) {
    done = false;
  }
  if (!done) {
    ta.setRangeText(text, ta.selectionStart, ta.selectionEnd, 'end');
    ta.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

// From the start of the selection's first line to the end of its last; a selection that
// ends just after a line break ends on the line before it.
function lineBlock(ta) {
  const text = ta.value;
  const from = ta.selectionStart;
  let to = ta.selectionEnd;
  if (to > from && text[to - 1] === '\n') to--;
  const start = text.lastIndexOf('\n', from - 1) + 1;
  let end = text.indexOf('\n', to);
  if (end === -1) end = text.length;
  return { start, end, lines: text.slice(start, end).split('\n') };
}

function mapBlock(ed, fn) {
  const ta = ed.ta;
  const block = lineBlock(ta);
  const old = block.lines.join('\n');
  const next = block.lines.map(fn).join('\n');
  if (next !== old) {
    ta.setSelectionRange(block.start, block.end);
    insert(ed, next);
  }
  ta.setSelectionRange(block.start, block.start + next.length);
  caret(ed);
}

function indentKey(ed, outdent) {
  const ta = ed.ta;
  const multi = ta.value.slice(ta.selectionStart, ta.selectionEnd).includes('\n');
  if (!multi && !outdent) {
    insert(ed, INDENT);
    return;
  }
  if (outdent) mapBlock(ed, (line) => line.replace(/^(?: {1,4}|\t)/, ''));
  else mapBlock(ed, (line) => (line === '' ? line : INDENT + line));
}

// A new line keeps the indent of the one it breaks, plus one step after an opener.
function newLine(ed) {
  const ta = ed.ta;
  const text = ta.value;
  const at = ta.selectionStart;
  const before = text.slice(text.lastIndexOf('\n', at - 1) + 1, at);
  let indent = /^[ \t]*/.exec(before)[0];
  if (/[{[(:]$/.test(before.replace(/[ \t]+$/, ''))) indent += INDENT;
  insert(ed, '\n' + indent);
}

function commentKey(ed) {
  const marker = commentMarker(ed.lang);
  if (!marker) return;
  const open = marker + ' ';
  const closer = marker === '/*' ? '*/' : marker === HTML_OPEN ? '-->' : '';
  const lines = lineBlock(ed.ta).lines.filter((line) => line.trim() !== '');
  const commented = lines.length > 0 && lines.every((line) => line.trim().startsWith(marker));
  mapBlock(ed, (line) => {
    if (line.trim() === '') return line;
    const lead = /^\s*/.exec(line)[0];
    let rest = line.slice(lead.length);
    if (!commented) return lead + open + rest + (closer ? ' ' + closer : '');
    rest = rest.slice(marker.length);
    if (rest.startsWith(' ')) rest = rest.slice(1);
    if (closer) {
      const end = rest.trimEnd();
      if (end.endsWith(closer)) {
        rest = end.slice(0, -closer.length);
        if (rest.endsWith(' ')) rest = rest.slice(0, -1);
      }
    }
    return lead + rest;
  });
}

function onEditorKey(ed, e) {
  const mod = e.ctrlKey || e.metaKey;
  const writable = !ed.ta.readOnly;
  if (e.key === 'Escape' && !ed.findBar.hidden) {
    e.preventDefault();
    hideFind(ed);
    return;
  }
  if (e.isComposing) return;
  if (e.key === 'Tab' && !mod && !e.altKey && writable) {
    e.preventDefault();
    indentKey(ed, e.shiftKey);
  } else if (e.key === 'Enter' && !mod && !e.altKey && writable) {
    e.preventDefault();
    newLine(ed);
  } else if (mod && !e.altKey && (e.key === 's' || e.key === 'S')) {
    e.preventDefault();
    if (ed.opts.onSave) ed.opts.onSave(ed.ta.value);
  } else if (mod && !e.altKey && (e.key === 'f' || e.key === 'F')) {
    e.preventDefault();
    openFind(ed);
  } else if (mod && !e.altKey && (e.key === '/' || e.code === 'Slash') && writable) {
    e.preventDefault();
    commentKey(ed);
  }
}

// The folder tree: folders open in place, files open in tabs; hidden entries are left
// out. Each box keeps the number of its newest listing, so a late answer for an older
// root or a closed folder changes nothing.

const ROW_PAD = 10; // px at depth 0
const DEPTH_PAD = 14; // px per level

function listInto(wb, box, path, depth) {
  const asked = String(++wb.treeAsked);
  box.dataset.asked = asked;
  box.textContent = '';
  box.appendChild(h('p.wb-tnote', { text: t('files.loading') }));
  OS.listing(path).then((res) => {
    if (wb.closed || box.dataset.asked !== asked) return;
    box.textContent = '';
    const items = (res.items || []).filter((item) => !item.hidden);
    if (!items.length) {
      box.appendChild(h('p.wb-tnote', { text: t('files.empty') }));
      return;
    }
    const folder = res.path.endsWith('/') ? res.path.slice(0, -1) : res.path;
    for (const item of items) treeRow(wb, box, folder + '/' + item.name, item, depth);
    markTree(wb);
  }, (err) => {
    if (wb.closed || box.dataset.asked !== asked) return;
    box.textContent = '';
    box.appendChild(h('p.wb-tnote.is-bad', { text: errorText(err) }));
  });
}

function treeRow(wb, box, path, item, depth) {
  const row = h('button.wb-row', {
    type: 'button',
    role: 'treeitem',
    'data-path': path,
    style: { paddingLeft: ROW_PAD + DEPTH_PAD * depth + 'px' },
  }, [h('span.wb-caret', { text: item.dir ? '▸' : '' }), h(item.dir ? 'span.wb-name.is-dir' : 'span.wb-name', { text: item.name })]);
  box.appendChild(row);
  if (!item.dir) {
    row.addEventListener('click', () => openFile(wb, path));
    return;
  }
  const kids = h('div.wb-kids', { role: 'group', hidden: true });
  box.appendChild(kids);
  row.setAttribute('aria-expanded', 'false');
  row.addEventListener('click', () => {
    const opening = kids.hidden;
    kids.hidden = !opening;
    row.classList.toggle('is-open', opening);
    row.setAttribute('aria-expanded', String(opening));
    if (opening && !kids.dataset.asked) listInto(wb, kids, path, depth + 1);
  });
}

function listRoot(wb) {
  listInto(wb, wb.el.tree, wb.root, 0);
}

function setRoot(wb, text) {
  const asked = String(text).trim();
  wb.root = OS.host.norm(asked || '~') || '~';
  wb.el.root.value = wb.root;
  listRoot(wb);
}

// The row of the active tab's file stands out.
function markTree(wb) {
  const tab = wb.active;
  for (const row of wb.el.tree.querySelectorAll('.wb-row')) {
    const on = !!tab && (row.dataset.path === tab.path || tab.asked.has(row.dataset.path));
    row.classList.toggle('is-current', on);
    if (on) row.setAttribute('aria-current', 'true');
    else row.removeAttribute('aria-current');
  }
}

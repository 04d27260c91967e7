// The main window: every account with its folders, the message list and the reader pane.

const ROLE_RANK = { inbox: 0, drafts: 1, sent: 2, archive: 3, junk: 4, trash: 5 };
const rank = (role) => (role in ROLE_RANK ? ROLE_RANK[role] : 6);
const folderLabel = (name) => (name === 'INBOX' ? (lang() === 'es' ? 'Recibidos' : 'Inbox') : decodeFolderName(name));

// Servers name folders in IMAP's modified UTF-7 ("A&APE-o" is "Año"): a person reads the
// decoded name, while the server's own name stays the key of every request. A name that
// does not decode is shown as it is.
function decodeFolderName(name) {
  let broken = false;
  const text = name.replace(/&([^-]*)-/g, (all, run) => {
    if (!run) return '&';
    let bytes;
    try {
      if (!/^[A-Za-z0-9+,]+$/.test(run)) throw new Error('not base64');
      bytes = atob(run.replace(/,/g, '/') + '==='.slice((run.length + 3) % 4));
    } catch (e) {
      broken = true;
      return all;
    }
    let out = '';
    for (let i = 0; i + 1 < bytes.length; i += 2) out += String.fromCharCode((bytes.charCodeAt(i) << 8) | bytes.charCodeAt(i + 1));
    return out;
  });
  return broken ? name : text;
}

function openMain(win) {
  win.body.classList.add('is-flush');
  const cur = { acct: null, folder: 'INBOX', uid: null, items: [] };
  const side = OS.h('nav.ml-side');
  const rows = OS.h('div.ml-list', { role: 'list' });
  const reader = OS.h('div.ml-read');
  const banner = OS.h('p.ml-banner', { hidden: true });
  const tools = {
    write: OS.h('button.btn.is-primary', { on: { click: write } }),
    refresh: OS.h('button.btn', { on: { click: () => { if (ready()) showList(); } } }),
    add: OS.h('button.btn', { on: { click: () => addForm(view) } }),
  };
  const bar = OS.h('div.ml-bar', {}, [tools.write, tools.refresh, OS.h('span.ml-grow'), tools.add]);
  // The window's own words, again at every change of the page's language.
  function words() {
    for (const key of Object.keys(tools)) tools[key].textContent = t(key);
    banner.textContent = t('offline');
  }
  words();
  win.body.appendChild(OS.h('div.ml', {}, [bar, banner, OS.h('div.ml-main', {}, [side, rows, reader])]));

  // What the form of the accounts needs of this window.
  const view = {
    reader,
    choose(id) {
      cur.acct = id;
      cur.folder = 'INBOX';
      cur.uid = null;
      load();
    },
    removed(id) {
      if (cur.acct === id) cur.acct = null;
      load();
    },
  };

  function write() {
    if (!accountsCache.length) return;
    compose(cur.acct || accountsCache[0].id);
  }

  function load() {
    if (!ready()) {
      drawSide();
      return;
    }
    api('/v1/mail/accounts').then((r) => {
      accountsCache = r.accounts || [];
      if (cur.acct && !accountsCache.some((a) => a.id === cur.acct) && !accountsCache.length) cur.acct = null;
      if (!cur.acct && accountsCache.length) cur.acct = accountsCache[0].id;
      drawSide();
      showList();
      if (!accountsCache.length) addForm(view);
    }).catch(() => { /* the screen stays as it was */ });
  }

  function drawSide() {
    side.textContent = '';
    if (!ready()) {
      side.appendChild(hint(t('needHelper')));
      return;
    }
    if (!accountsCache.length) side.appendChild(hint(t('none')));
    for (const a of accountsCache) {
      const area = OS.h('div', {}, [hint(t('loading'))]);
      side.appendChild(OS.h('div.ml-acct', {}, [OS.h('div.ml-acct-name', { text: a.name || a.email, title: a.email }), area]));
      api('/v1/mail/folders?' + query({ acct: a.id })).then((r) => {
        // By the name a person reads, not the server's encoded one.
        const folders = (r.folders || []).slice()
          .sort((x, y) => rank(x.role) - rank(y.role) || folderLabel(x.name).localeCompare(folderLabel(y.name)));
        area.textContent = '';
        for (const f of folders) {
          const on = a.id === cur.acct && f.name === cur.folder;
          area.appendChild(OS.h(on ? 'button.ml-folder.is-on' : 'button.ml-folder', {
            text: folderLabel(f.name),
            on: { click: () => pickFolder(a.id, f.name) },
          }));
        }
      }).catch((e) => {
        area.textContent = '';
        area.appendChild(hint(e.message, true));
      });
    }
    side.appendChild(webBlock());
  }

  function pickFolder(acct, folder) {
    cur.acct = acct;
    cur.folder = folder;
    cur.uid = null;
    drawSide();
    showList();
  }

  function showList() {
    reader.textContent = '';
    reader.appendChild(hint(t('pick')));
    rows.textContent = '';
    if (!cur.acct) return;
    rows.appendChild(hint(t('loading')));
    const asked = { acct: cur.acct, folder: cur.folder };
    api('/v1/mail/list?' + query(asked)).then((r) => {
      if (asked.acct !== cur.acct || asked.folder !== cur.folder) return;
      banner.hidden = !(r.offline && r.offline !== false);
      cur.items = r.items || [];
      rows.textContent = '';
      if (!cur.items.length) rows.appendChild(hint(t('empty')));
      for (const item of cur.items) rows.appendChild(row(item));
    }).catch((e) => {
      if (asked.acct !== cur.acct || asked.folder !== cur.folder) return;
      rows.textContent = '';
      rows.appendChild(hint(e.message, true));
    });
  }

  function row(item) {
    const cls = 'button.ml-row' + (item.seen ? '' : '.is-new') + (item.uid === cur.uid ? '.is-on' : '');
    const el = OS.h(cls, {
      role: 'listitem',
      'data-uid': String(item.uid),
      on: {
        click: () => openHere(item, el),
        dblclick: () => OS.wm.open('mail-message', { acct: cur.acct, folder: cur.folder, uid: item.uid }),
      },
    }, [
      OS.h('span.ml-row-from', { text: (item.flagged ? '⚑ ' : '') + who(item.from) }),
      OS.h('span.ml-row-date', { text: when(item.date) }),
      OS.h('span.ml-row-subj', { text: item.subject || t('noSubject') }),
    ]);
    return el;
  }

  function openHere(item, el) {
    const acct = cur.acct;
    const folder = cur.folder;
    cur.uid = item.uid;
    for (const r of rows.querySelectorAll('.ml-row.is-on')) r.classList.remove('is-on');
    el.classList.add('is-on');
    el.classList.remove('is-new');
    item.seen = true;
    reader.textContent = '';
    reader.appendChild(hint(t('loading')));
    api('/v1/mail/message?' + query({ acct, folder, uid: item.uid })).then((m) => {
      if (cur.uid !== item.uid || cur.acct !== acct || cur.folder !== folder) return;
      const flagBtn = actionButton(item.flagged ? 'unflag' : 'flag', () => {
        const want = !item.flagged;
        api('/v1/mail/flag', { acct, folder, uid: item.uid, flagged: want }).then(() => {
          item.flagged = want;
          flagBtn.textContent = t(want ? 'unflag' : 'flag');
        }).catch(() => { /* nothing changes */ });
      });
      drawMessage(reader, acct, folder, m, [
        actionButton('reply', () => replyTo(acct, m, false)),
        actionButton('replyAll', () => replyTo(acct, m, true)),
        actionButton('forward', () => forward(acct, m)),
        actionButton('window', () => OS.wm.open('mail-message', { acct, folder, uid: item.uid })),
        actionButton('unread', () => {
          api('/v1/mail/flag', { acct, folder, uid: item.uid, seen: false }).then(() => {
            item.seen = false;
            el.classList.add('is-new');
          }).catch(() => { /* nothing changes */ });
        }),
        flagBtn,
      ]);
    }).catch((e) => {
      if (cur.uid !== item.uid) return;
      reader.textContent = '';
      reader.appendChild(hint(failure(e), true));
    });
  }

  const onHost = () => load();
  OS.on('host', onHost);
  load();
  return {
    refresh() {
      words();
      drawSide();
    },
    close: () => OS.off('host', onHost),
  };
}

// Web mail in a window of its own, offered only when the helper can open one.
function webBlock() {
  const block = OS.h('div.ml-acct.ml-web');
  api('/v1/wrap/list').then((r) => {
    if (!r || r.available !== true) return;
    block.appendChild(OS.h('div.ml-acct-name', { text: t('webMail'), title: t('webHow') }));
    for (const w of r.wraps || []) {
      const btn = OS.h('button.ml-folder', { text: w.title, title: t('webHow') });
      btn.addEventListener('click', () => {
        api('/v1/wrap/open', { id: w.id }).then((res) => {
          if (!res.already) return;
          btn.textContent = w.title + ' · ' + t('webOpen');
          setTimeout(() => { btn.textContent = w.title; }, 2500);
        }).catch((e) => { btn.textContent = e.message; });
      });
      block.appendChild(btn);
    }
  }).catch(() => { /* no web wraps here */ });
  return block;
}

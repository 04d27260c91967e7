// Drawing one message, in the reader pane or a window of its own.

// The frame's own policy: nothing loads from outside and nothing runs, so a message can
// neither run code nor tell its sender that it was read.
const FRAME_POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";
const FRAME_STYLE = 'body{font:14px/1.5 system-ui,sans-serif;margin:12px;color:#111;background:#fff;overflow-wrap:anywhere}' +
  'img{max-width:100%}';

function htmlFrame(html) {
  // "\x3c" keeps a second style tag out of the page's own source text.
  const doc = '<meta http-equiv="Content-Security-Policy" content="' + FRAME_POLICY + '">' +
    '<base target="_blank">\x3cstyle>' + FRAME_STYLE + '\x3c/style>' + html;
  return OS.h('iframe.ml-html', { sandbox: '', referrerpolicy: 'no-referrer', title: 'message', srcdoc: doc });
}

// Saves an attachment under the name the message gave it; an error reply is shown, never saved.
async function download(acct, folder, uid, att, note) {
  note.textContent = '';
  try {
    const res = await fetch('/v1/mail/attachment?' + query({ acct, folder, uid, i: att.i }), {
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + OS.store.get('helperToken', '') },
    });
    if (!res.ok) {
      let words = 'HTTP ' + res.status;
      try { words = (await res.json()).error || words; } catch (e) { /* not JSON: the status says it */ }
      throw new Error(words);
    }
    const url = URL.createObjectURL(await res.blob());
    const link = OS.h('a', { href: url, download: att.name, hidden: true });
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 5000);
  } catch (e) {
    note.textContent = att.name + ': ' + e.message;
  }
}

const kb = (size) => Math.max(1, Math.round((size || 0) / 1024));

function metaLine(label, addresses) {
  return [OS.h('b', { text: t(label) }), ' ' + list(addresses)];
}

function drawMessage(box, acct, folder, m, actions) {
  box.textContent = '';
  const to = metaLine('to', m.to);
  if (m.cc && m.cc.length) to.push(OS.h('br'), ...metaLine('cc', m.cc));
  const date = m.date ? new Date(m.date * 1000).toLocaleString(lang()) : '';
  box.append(
    OS.h('h2.ml-subj', { text: m.subject || t('noSubject') }),
    OS.h('p.ml-meta', {}, metaLine('from', m.from)),
    OS.h('p.ml-meta', {}, to),
    OS.h('p.ml-meta.ml-date', { text: date }),
    OS.h('div.ml-acts', {}, actions));
  if (m.html) box.append(htmlFrame(m.html), OS.h('p.ml-note', { text: t('showImages') }));
  else box.append(OS.h('pre.ml-text', { text: m.text || '' }));
  const atts = m.attachments || [];
  if (atts.length) {
    const note = OS.h('span.ml-note.err');
    box.append(OS.h('div.ml-atts', {}, [
      OS.h('b', { text: t('attachments') }),
      ...atts.map((a) => OS.h('button.btn', {
        text: a.name + ' · ' + kb(a.size) + ' KB',
        on: { click: () => download(acct, folder, m.uid, a, note) },
      })),
      note,
    ]));
  }
}

function actionButton(key, act) {
  return OS.h('button.btn', { text: t(key), on: { click: act } });
}

// The hidden app that shows one message in a window of its own.
function openMessageWindow(win) {
  win.body.classList.add('is-flush');
  const box = OS.h('div.ml-read.is-alone', {}, [hint(t('loading'))]);
  win.body.appendChild(box);
  const { acct, folder, uid } = win.opts;
  api('/v1/mail/message?' + query({ acct, folder, uid })).then((m) => {
    OS.wm.setTitle(win, m.subject || t('noSubject'));
    drawMessage(box, acct, folder, m, [
      actionButton('reply', () => replyTo(acct, m, false)),
      actionButton('replyAll', () => replyTo(acct, m, true)),
      actionButton('forward', () => forward(acct, m)),
    ]);
  }).catch((e) => {
    box.textContent = '';
    box.appendChild(hint(failure(e), true));
  });
}

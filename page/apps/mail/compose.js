// Writing: the compose window and the drafts that Write, Reply, Reply all and Forward open.

function compose(acct, prefill) {
  return OS.wm.open('mail-compose', { acct, prefill: prefill || {} });
}

function quote(m) {
  const es = lang() === 'es';
  const date = m.date ? new Date(m.date * 1000).toLocaleString() : '';
  const lines = (m.text || '').split('\n').map((l) => '> ' + l);
  return '\n\n' + (es ? 'El ' : 'On ') + date + ', ' + who((m.from || [])[0]) + (es ? ' escribió:' : ' wrote:') + '\n' + lines.join('\n');
}

function replyTo(acct, m, all) {
  const subject = m.subject || '';
  const prefill = {
    subject: /^re:/i.test(subject) ? subject : 'Re: ' + subject,
    to: list(m.from),
    cc: '',
    text: quote(m),
    inReplyTo: m.messageId || '',
  };
  if (all) {
    const own = (accountsCache.find((a) => a.id === acct) || {}).email;
    prefill.cc = list([...(m.to || []), ...(m.cc || [])].filter((a) => a.email && a.email !== own));
  }
  return compose(acct, prefill);
}

function forward(acct, m) {
  const text = '\n\n---------- Forwarded ----------\n' + t('from') + ': ' + list(m.from) + '\n' +
    t('subject') + ': ' + (m.subject || '') + '\n\n' + (m.text || '');
  return compose(acct, { subject: 'Fwd: ' + (m.subject || ''), text });
}

function openCompose(win) {
  win.body.classList.add('is-flush');
  const opts = win.opts || {};
  const prefill = opts.prefill || {};
  const from = OS.h('select.ml-in', {}, accountsCache.map((a) => OS.h('option', {
    value: a.id,
    text: a.name ? a.name + ' <' + a.email + '>' : a.email,
  })));
  if (accountsCache.some((a) => a.id === opts.acct)) from.value = opts.acct;
  const to = input('text');
  const cc = input('text');
  const subject = OS.h('input.ml-in', { type: 'text' });
  const text = OS.h('textarea.ml-body', { spellcheck: true, 'aria-label': t('body') });
  to.value = prefill.to || '';
  cc.value = prefill.cc || '';
  subject.value = prefill.subject || '';
  text.value = prefill.text || '';
  const status = OS.h('span.ml-note');
  const sendBtn = OS.h('button.btn.is-primary', { text: t('send'), on: { click: send } });
  const crow = (key, control) => OS.h('label.ml-crow', {}, [OS.h('span', { text: t(key) }), control]);
  win.body.appendChild(OS.h('div.ml-compose', {}, [
    crow('from', from), crow('to', to), crow('cc', cc), crow('subject', subject),
    text,
    OS.h('div.ml-acts', {}, [sendBtn, status]),
  ]));

  const retitle = () => OS.wm.setTitle(win, subject.value || t('noSubject'));
  subject.addEventListener('input', retitle);
  retitle();
  text.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      if (!sendBtn.disabled) send();
    }
  });

  function send() {
    status.className = 'ml-note';
    status.textContent = t('sending');
    sendBtn.disabled = true;
    api('/v1/mail/send', {
      acct: from.value, to: to.value, cc: cc.value, subject: subject.value, text: text.value,
      in_reply_to: prefill.inReplyTo || '',
    }).then(() => {
      status.textContent = t('sent');
      setTimeout(() => OS.wm.close(win), 700);
    }).catch((e) => {
      status.className = 'ml-note err';
      status.textContent = e.message;
      sendBtn.disabled = false;
    });
  }

  setTimeout(() => {
    if (to.value) {
      text.focus();
      text.setSelectionRange(0, 0);
    } else {
      to.focus();
    }
  }, 40);
}

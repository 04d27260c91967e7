// The add-account form in the main window's reader pane, with its provider presets.

const PROVIDERS = [
  { key: 'icloud', label: 'iCloud', imap: ['imap.mail.me.com', 993, 'tls'], smtp: ['smtp.mail.me.com', 587, 'starttls'], help: 'icloudHelp', pass: 'appPassword' },
  { key: 'gmail', label: 'Gmail', imap: ['imap.gmail.com', 993, 'tls'], smtp: ['smtp.gmail.com', 465, 'tls'], help: 'gmailHelp', pass: 'appPassword' },
  { key: 'ours', label: 'Corvane', imap: ['', 993, 'tls'], smtp: ['', 465, 'tls'], help: 'oursHelp', pass: 'password' },
  { key: 'other', label: 'Other', imap: ['', 993, 'tls'], smtp: ['', 587, 'starttls'], help: 'otherHelp', pass: 'password' },
];

function input(type) {
  return OS.h('input.ml-in', { type, autocomplete: 'off', spellcheck: false });
}

// The security choices stand without a visible label beside their server's port: the
// name is there for assistive technology.
function choice(options, name) {
  return OS.h('select.ml-in', { 'aria-label': name }, options.map(([value, text]) => OS.h('option', { value, text })));
}

function field(label, control) {
  const name = OS.h('span', { text: label });
  return { el: OS.h('label.ml-field', {}, [name, control]), name };
}

function addForm(view) {
  if (!ready()) return;
  const c = {
    name: input('text'), email: input('text'), password: input('password'), user: input('text'),
    imapHost: input('text'), imapPort: input('text'), imapSec: choice([['tls', 'SSL/TLS'], ['none', 'none (this machine only)']], t('imapSecurity')),
    smtpHost: input('text'), smtpPort: input('text'),
    smtpSec: choice([['tls', 'SSL/TLS'], ['starttls', 'STARTTLS'], ['none', 'none (this machine only)']], t('smtpSecurity')),
  };
  let prov = 'icloud';
  const help = OS.h('p.ml-note');
  const status = OS.h('p.ml-note');
  const pass = field(t('password'), c.password);
  const tabs = PROVIDERS.map((p) => OS.h('button.btn.ml-prov', { text: p.label, 'data-prov': p.key, on: { click: () => pick(p.key) } }));
  const userField = field(t('user'), c.user);
  userField.el.classList.add('ml-user');
  const servers = OS.h('div.ml-servers', {}, [OS.h('div.ml-grid', {}, [
    field(t('imap'), c.imapHost).el, field('Port', c.imapPort).el, field('', c.imapSec).el,
    field(t('smtp'), c.smtpHost).el, field('Port', c.smtpPort).el, field('', c.smtpSec).el,
    userField.el,
  ])]);
  const saveBtn = OS.h('button.btn.is-primary', { text: t('save'), on: { click: save } });
  const form = OS.h('div.ml-form', {}, [
    OS.h('h2.ml-subj', { text: t('add') }),
    OS.h('div.ml-provs', {}, tabs),
    help,
    field(t('name'), c.name).el,
    field(t('email'), c.email).el,
    pass.el,
    servers,
    OS.h('div.ml-acts', {}, [saveBtn, OS.h('button.btn', { text: t('cancel'), on: { click: () => { view.reader.textContent = ''; } } })]),
    status,
  ]);
  if (accountsCache.length) {
    form.appendChild(OS.h('div.ml-remove', {}, accountsCache.map((a) => OS.h('div.set-row', {}, [
      OS.h('span', { text: a.email }),
      OS.h('button.btn', {
        text: t('remove'),
        on: { click: () => api('/v1/mail/accounts/remove', { id: a.id }).then(() => view.removed(a.id)).catch(() => {}) },
      }),
    ]))));
  }

  function pick(key) {
    prov = key;
    const p = PROVIDERS.find((x) => x.key === key);
    for (const tab of tabs) tab.classList.toggle('is-on', tab.getAttribute('data-prov') === key);
    [c.imapHost.value, c.imapPort.value, c.imapSec.value] = [p.imap[0], String(p.imap[1]), p.imap[2]];
    [c.smtpHost.value, c.smtpPort.value, c.smtpSec.value] = [p.smtp[0], String(p.smtp[1]), p.smtp[2]];
    servers.hidden = key === 'icloud' || key === 'gmail';
    help.textContent = t(p.help) + (key === 'other' ? ' ' + t('protonNote') : '');
    pass.name.textContent = t(p.pass);
  }

  function save() {
    status.className = 'ml-note';
    status.textContent = t('checking');
    saveBtn.disabled = true;
    // An empty port field is 0; anything else goes as it reads, and the helper judges it.
    const port = (el) => (el.value.trim() === '' ? 0 : Number(el.value));
    api('/v1/mail/accounts', {
      name: c.name.value, email: c.email.value, password: c.password.value, user: c.user.value,
      provider: prov === 'ours' ? 'other' : prov,
      imap_host: c.imapHost.value, imap_port: port(c.imapPort), imap_security: c.imapSec.value,
      smtp_host: c.smtpHost.value, smtp_port: port(c.smtpPort), smtp_security: c.smtpSec.value,
    }).then((r) => {
      c.password.value = '';
      view.choose(r.account.id);
    }).catch((e) => {
      status.className = 'ml-note err';
      status.textContent = e.message;
      saveBtn.disabled = false;
    });
  }

  view.reader.textContent = '';
  view.reader.appendChild(form);
  pick('icloud');
  c.name.focus();
}

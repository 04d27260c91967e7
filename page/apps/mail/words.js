// Mail's own words, English and Spanish, and the small helpers every Mail window shares.
const DOWNLOADS = 'https://corvane.example/downloads/corvane-os.php';
const APPLE_ACCOUNT = 'https://account.apple.com';
const GOOGLE_ACCOUNT = 'https://myaccount.google.com';

const W = {
  write: ['Write', 'Redactar'],
  add: ['Add account', 'Añadir cuenta'],
  refresh: ['Refresh', 'Actualizar'],
  needHelper: ['Mail works with the Corvane OS app on your computer (the helper). Get it on ' + DOWNLOADS + '.',
    'El correo funciona con la app Corvane OS en tu ordenador (el ayudante). Descárgala en ' + DOWNLOADS + '.'],
  none: ['No accounts yet. Add yours: iCloud, Gmail, ours, or any mail with IMAP.',
    'Aún no hay cuentas. Añade la tuya: iCloud, Gmail, la nuestra o cualquier correo con IMAP.'],
  empty: ['Nothing here.', 'No hay nada aquí.'],
  loading: ['Loading…', 'Cargando…'],
  pick: ['Pick a message.', 'Elige un mensaje.'],
  offline: ['Offline: showing the copy on this machine.', 'Sin conexión: se muestra la copia de esta máquina.'],
  reply: ['Reply', 'Responder'],
  replyAll: ['Reply all', 'Responder a todos'],
  forward: ['Forward', 'Reenviar'],
  window: ['Own window', 'Ventana propia'],
  unread: ['Mark unread', 'Marcar no leído'],
  flag: ['Flag', 'Marcar'],
  unflag: ['Unflag', 'Desmarcar'],
  from: ['From', 'De'],
  to: ['To', 'Para'],
  cc: ['Cc', 'Cc'],
  showImages: ['Formatted mail is shown without outside pictures or scripts.',
    'El correo con formato se muestra sin imágenes de fuera ni scripts.'],
  attachments: ['Attachments', 'Adjuntos'],
  noSubject: ['(no subject)', '(sin asunto)'],
  tooLarge: ['That message is too large to open here.', 'Ese mensaje es demasiado grande para abrirlo aquí.'],
  webMail: ['Web mail', 'Correo web'],
  webHow: ['Opens the site in a window of its own, with its own saved sign-in. For iCloud that means approving on your iPhone, with no browser.',
    'Abre el sitio en una ventana propia, con su propio inicio de sesión guardado. En iCloud se aprueba en tu iPhone, sin navegador.'],
  webOpen: ['Already open', 'Ya está abierto'],
  subject: ['Subject', 'Asunto'],
  body: ['Message', 'Mensaje'],
  send: ['Send', 'Enviar'],
  sending: ['Sending…', 'Enviando…'],
  sent: ['Sent.', 'Enviado.'],
  name: ['Your name', 'Tu nombre'],
  email: ['Email address', 'Dirección de correo'],
  password: ['Password', 'Contraseña'],
  appPassword: ['App-specific password', 'Contraseña de app'],
  user: ['User name (if not the address)', 'Usuario (si no es la dirección)'],
  imap: ['Incoming (IMAP)', 'Entrante (IMAP)'],
  smtp: ['Outgoing (SMTP)', 'Saliente (SMTP)'],
  imapSecurity: ['Incoming security', 'Seguridad entrante'],
  smtpSecurity: ['Outgoing security', 'Seguridad saliente'],
  cancel: ['Cancel', 'Cancelar'],
  save: ['Sign in and add', 'Entrar y añadir'],
  checking: ['Signing in…', 'Entrando…'],
  remove: ['Remove', 'Quitar'],
  icloudHelp: ['iCloud needs an app-specific password: ' + APPLE_ACCOUNT + ' → Sign-In and Security → App-Specific Passwords (two-factor sign-in must be on).',
    'iCloud pide una contraseña de app: ' + APPLE_ACCOUNT + ' → Inicio de sesión y seguridad → Contraseñas de apps (la verificación en dos pasos debe estar activa).'],
  gmailHelp: ['Gmail needs an app password: ' + GOOGLE_ACCOUNT + ' → Security → 2-Step Verification → App passwords. (Work accounts may not allow it.)',
    'Gmail pide una contraseña de aplicación: ' + GOOGLE_ACCOUNT + ' → Seguridad → Verificación en dos pasos → Contraseñas de aplicaciones. (Las cuentas de trabajo pueden no permitirlo.)'],
  oursHelp: ['Your Corvane mailbox: the password you were given.', 'Tu buzón de Corvane: la contraseña que te dimos.'],
  otherHelp: ['Your provider lists these settings in its help pages.', 'Tu proveedor da estos datos en su ayuda.'],
  protonNote: ['Proton: only with Proton Mail Bridge (paid plans), as Other with its local settings.',
    'Proton: solo con Proton Mail Bridge (planes de pago), como Otra con sus datos locales.'],
};

const t = OS.ownWords(W);

const lang = () => (OS.state.lang === 'es' ? 'es' : 'en');

// The accounts of the last load, shared by every Mail window (public forms: no passwords).
let accountsCache = [];

function ready() {
  return !!(OS.helper && OS.helper.paired && OS.host && OS.host.real);
}

function who(a) {
  return (a && (a.name || a.email)) || '';
}

// A name goes in quotes when it would otherwise be misread: quotes, backslashes or angle
// brackets of its own, or an address in it before a comma (a piece of its own to the
// helper). "Doe, Jane <jane@x>" reads fine as it is.
function nameForm(name) {
  if (!/["\\<>]/.test(name) && !(/@/.test(name) && /[,;]/.test(name))) return name;
  return '"' + name.replace(/["\\]/g, '\\$&') + '"';
}

function list(addresses) {
  return (addresses || []).map((a) => (a.name ? nameForm(a.name) + ' <' + a.email + '>' : a.email)).join(', ');
}

function when(seconds) {
  if (!seconds) return '';
  const d = new Date(seconds * 1000);
  const now = new Date();
  if (d.toDateString() === now.toDateString()) return d.toLocaleTimeString(lang(), { hour: '2-digit', minute: '2-digit' });
  return d.toLocaleDateString(lang(), { month: 'short', day: 'numeric' });
}

// The helper's mail routes with the page's token: GET without a body, POST with one.
async function api(path, body) {
  const init = { cache: 'no-store', headers: { Authorization: 'Bearer ' + OS.store.get('helperToken', '') } };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const data = await res.json();
  if (!res.ok) throw new Error((data && data.error) || 'HTTP ' + res.status);
  return data;
}

const query = (o) => Object.keys(o).map((k) => k + '=' + (typeof o[k] === 'number' ? o[k] : encodeURIComponent(o[k]))).join('&');

// A failure's words for the person reading: the helper's own, but in the page's language
// for a message too large to open.
const TOO_LARGE = 'that message is too large to open here';
const failure = (e) => (e.message === TOO_LARGE ? t('tooLarge') : e.message);

function hint(text, isError) {
  return OS.h(isError ? 'p.ml-hint.err' : 'p.ml-hint', { text });
}

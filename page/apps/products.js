// Our apps: the maker's other products on this machine, each opened as itself (its own
// program, a window of its own, or its download page). Hidden until the paired helper
// lists some.
(function () {
  'use strict';

  // [English, Spanish]
  const WORDS = {
    how: ['Corvane’s other apps. Each one opens as itself; nothing is built in here.',
      'Las otras apps de Corvane. Cada una se abre por sí misma; aquí no va nada incluido.'],
    open: ['Open', 'Abrir'],
    get: ['Get it', 'Conseguirla'],
    tools: ['Open Tools', 'Abrir Herramientas'],
    installed: ['installed', 'instalada'],
    missing: ['not on this machine', 'no está en esta máquina'],
    running: ['running on this machine', 'en marcha en esta máquina'],
    web: ['its own window · needs the Internet', 'ventana propia · necesita Internet'],
    ours: ['on this machine’s tools list', 'en la lista de herramientas de esta máquina'],
    opened: ['Opened', 'Abierta'],
    windowed: ['Opened in its own window', 'Abierta en su propia ventana'],
    already: ['Already open', 'Ya está abierta'],
    browser: ['Opened in your browser', 'Abierto en tu navegador'],
    nowindow: ['No window of its own here: opened in your browser', 'Sin ventana propia aquí: abierta en tu navegador'],
    'role.protection': ['Protection', 'Protección'],
    'role.games': ['Game maker', 'Creador de juegos'],
    'role.server': ['Development web server', 'Servidor web de desarrollo'],
    'role.media': ['Films, shows and TV', 'Películas, series y TV'],
    'role.music': ['Music and community', 'Música y comunidad'],
  };
  const word = (key) => (Object.prototype.hasOwnProperty.call(WORDS, key) ? WORDS[key][OS.state.lang === 'es' ? 1 : 0] : key);

  // state → [state word, button word, primary button]
  const STATES = {
    installed: ['installed', 'open', true],
    missing: ['missing', 'get', false],
    running: ['running', 'open', true],
    web: ['web', 'open', true],
    tools: ['ours', 'tools', true],
  };

  const ICON = ['####..####..', '#..#..#..#..', '####..####..', '............', '####..####..', '#..#..#.##..', '####..####..'];

  let products = [];
  let shown = null;

  // The page's request form: same origin, no cache, the stored token.
  async function api(method, path, body) {
    const headers = { Authorization: 'Bearer ' + OS.store.get('helperToken', '') };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(path, { method, cache: 'no-store', headers, body: body === undefined ? undefined : JSON.stringify(body) });
    let reply;
    try {
      reply = await res.json();
    } catch (e) {
      if (!res.ok) throw new Error('HTTP ' + res.status);
      throw e;
    }
    if (!res.ok) throw new Error(reply && typeof reply.error === 'string' ? reply.error : 'HTTP ' + res.status);
    return reply;
  }

  const rowsOf = (reply) => (reply && Array.isArray(reply.products) ? reply.products : []);

  // Each product's open under way and its outcome, kept apart from the rows so that a
  // list redrawn meanwhile (a fresh list, a language switch) still shows them.
  const opens = Object.create(null);

  function openProduct(product) {
    if (product.state === 'tools') {
      OS.wm.open('tools');
      return;
    }
    const id = String(product.id);
    const settle = (text, err) => {
      opens[id] = { busy: false, text, err };
      if (shown) draw(shown);
    };
    opens[id] = { busy: true, text: '', err: false };
    if (shown) draw(shown);
    api('POST', '/v1/products/open', { id: product.id }).then((reply) => {
      let key = 'browser';
      if (reply.opened === 'app') key = 'opened';
      else if (reply.opened === 'window') key = reply.already === true ? 'already' : 'windowed';
      // A link without an address is a window that could not be made here: say so.
      else if (reply.opened === 'link' && reply.url === undefined) key = 'nowindow';
      settle(word(key), false);
    }, (e) => settle(e && e.message ? e.message : String(e), true));
  }

  function row(product) {
    const [stateWord, buttonWord, primary] = STATES[product.state] || [String(product.state), 'open', true];
    const open = opens[String(product.id)] || { busy: false, text: '', err: false };
    const status = OS.h('span.tl-status' + (open.err ? '.err' : ''), open.text);
    const button = OS.h('button.btn' + (primary ? '.is-primary' : ''),
      { type: 'button', 'data-product': String(product.id), disabled: open.busy }, word(buttonWord));
    button.addEventListener('click', () => openProduct(product));
    const meta = word('role.' + product.role) + ' · ' + word(stateWord) + (product.version ? ' · ' + product.version : '');
    return OS.h('div.tl-row', { 'data-state': String(product.state) }, [
      OS.h('div.tl-main', [OS.h('p.tl-name', String(product.title)), OS.h('p.tl-meta', meta), status]),
      button,
    ]);
  }

  function draw(el) {
    el.textContent = '';
    el.appendChild(OS.h('p.tl-how', word('how')));
    for (const product of products) if (product && typeof product === 'object') el.appendChild(row(product));
  }

  function open(win) {
    win.body.classList.add('is-flush');
    const el = OS.h('div.tl');
    win.body.appendChild(el);
    shown = el;
    // A new window starts without the outcomes of an earlier one.
    for (const id of Object.keys(opens)) if (!opens[id].busy) delete opens[id];
    draw(el);
    api('GET', '/v1/products').then((reply) => {
      products = rowsOf(reply);
      draw(el);
    }, () => {});
    return {
      refresh: () => draw(el),
      close() { if (shown === el) shown = null; },
    };
  }

  const app = OS.registerApp({
    id: 'products',
    title: { en: 'Our apps', es: 'Nuestras apps' },
    icon: OS.pix(ICON),
    category: 'apps',
    pinned: false,
    hidden: true,
    single: true,
    aliases: ['vexhold', 'dunmarrow', 'plumfold', 'cor music', 'music', 'antivirus', 'games'],
    size: { w: 560, h: 440, minW: 340, minH: 260 },
    open,
  });

  const render = () => { if (OS.shell) OS.shell.render(); };

  let heard = false;
  function onHost(host) {
    heard = true;
    if (!host || !host.real) {
      if (!app.hidden) {
        app.hidden = true;
        render();
      }
      return;
    }
    api('GET', '/v1/products').then((reply) => {
      products = rowsOf(reply);
      app.hidden = products.length === 0;
      if (shown) draw(shown);
      render();
    }, () => {});
  }
  OS.on('host', onHost);
  // A page paired by its kept token may hear the helper's answer while the rest of this
  // large document is still being read, before this script listens.
  if (OS.helper && OS.helper.ready) OS.helper.ready.then(() => { if (!heard) onHost(OS.host); });
})();

// Tools: the machine owner's web tools, listed by the helper from its tools.json, each
// opened in a window of its own. Hidden until the paired helper lists at least one.
(function () {
  'use strict';

  // [English, Spanish]
  const WORDS = {
    open: ['Open', 'Abrir'],
    opening: ['Starting…', 'Arrancando…'],
    opened: ['Opened in its own window', 'Abierto en su propia ventana'],
    nowindow: ['No window of its own here: opened in your browser', 'Sin ventana propia aquí: abierto en tu navegador'],
    how: ['Tools listed for this machine. Each opens in a window of its own.',
      'Herramientas de esta máquina. Cada una se abre en su propia ventana.'],
    starts: ['starts on request', 'arranca al pedirla'],
  };
  const word = (key) => WORDS[key][OS.state.lang === 'es' ? 1 : 0];

  const ICON = ['.##.....##..', '#..#...#..#.', '#..#...#..#.', '.##.....##..', '............', '.##.....##..', '#..#...#..#.',
    '#..#...#..#.', '.##.....##..'];

  let list = { group: 'Tools', tools: [] };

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

  const bare = (url) => String(url).replace(/^https?:\/\//, '');

  function row(tool) {
    const status = OS.h('span.tl-status');
    const button = OS.h('button.btn.is-primary', { type: 'button' }, word('open'));
    button.addEventListener('click', () => {
      button.disabled = true;
      status.className = 'tl-status';
      status.textContent = tool.starts ? word('opening') : '';
      api('POST', '/v1/tools/open', { id: tool.id }).then((reply) => {
        if (reply.window === false && typeof reply.url === 'string') window.open(reply.url, '_blank', 'noopener');
        // Without a window program the tool went to the browser: say so where it would be.
        status.textContent = reply.window === true ? word('opened') : word('nowindow');
      }, (e) => {
        status.textContent = e && e.message ? e.message : String(e);
        status.classList.add('err');
      }).finally(() => { button.disabled = false; });
    });
    return OS.h('div.tl-row', [
      OS.h('div.tl-main', [
        OS.h('p.tl-name', String(tool.title)),
        OS.h('p.tl-meta', bare(tool.url) + (tool.starts ? ' · ' + word('starts') : '')),
        tool.note ? OS.h('p.tl-meta', String(tool.note)) : null,
        status,
      ]),
      button,
    ]);
  }

  function open(win) {
    win.body.classList.add('is-flush');
    OS.wm.setTitle(win, list.group);
    const tools = Array.isArray(list.tools) ? list.tools : [];
    win.body.appendChild(OS.h('div.tl', [OS.h('p.tl-how', word('how')), ...tools.map(row)]));
    return {};
  }

  const app = OS.registerApp({
    id: 'tools',
    title: { en: 'Tools', es: 'Herramientas' },
    icon: OS.pix(ICON),
    category: 'apps',
    pinned: true,
    hidden: true,
    single: true,
    aliases: ['marlock', 'launchpad'],
    size: { w: 620, h: 460, minW: 360, minH: 260 },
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
    api('GET', '/v1/tools').then((reply) => {
      list = reply;
      app.hidden = !(Array.isArray(reply.tools) && reply.tools.length);
      app.title = { en: reply.group, es: reply.group };
      render();
    }, () => {});
  }
  OS.on('host', onHost);
  // A page paired by its kept token may hear the helper's answer while the rest of this
  // large document is still being read, before this script listens.
  if (OS.helper && OS.helper.ready) OS.helper.ready.then(() => { if (!heard) onHost(OS.host); });
})();

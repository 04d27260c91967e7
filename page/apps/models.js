// Models: the language models on this machine and the ones worth getting, with what each
// can do, its licence and whether it fits in memory. It downloads a catalogue model with
// a live bar, removes an installed one, and sets the model the Assistant and Workbench
// use. Everything goes through the helper's model routes.
(function () {
  'use strict';

  const h = (spec, props, kids) => OS.h(spec, props, kids);

  const WORDS = {
    title: ['Models', 'Modelos'],
    here: ['On this machine', 'En esta máquina'],
    more: ['Get more', 'Conseguir más'],
    runtime: ['Runtime', 'Motor'],
    memory: ['Memory', 'Memoria'],
    free: ['free', 'libre'],
    noRuntime: [
      'The model runtime did not start. Reopen Models; if it still fails, quit Corvane OS and open it again.',
      'El motor de modelos no arrancó. Vuelve a abrir Modelos; si sigue fallando, cierra Corvane OS y ábrelo otra vez.',
    ],
    needHelper: ['Models works with the Corvane OS app on your computer (the helper).', 'Modelos funciona con la app Corvane OS en tu ordenador (el ayudante).'],
    none: ['No models yet: get one below.', 'Aún no hay modelos: consigue uno abajo.'],
    fits: ['fits', 'cabe'],
    tight: ['tight', 'justo'],
    toobig: ['too big', 'demasiado grande'],
    commercialNo: ['not for commercial use', 'no para uso comercial'],
    commercialYes: ['commercial use allowed', 'uso comercial permitido'],
    commercialAsk: ['read its licence', 'lee su licencia'],
    tools: ['tools', 'herramientas'],
    code: ['code', 'código'],
    vision: ['pictures', 'imágenes'],
    thinking: ['thinks', 'piensa'],
    insert: ['fills in code', 'completa código'],
    completion: ['', ''],
    embedding: ['search', 'búsqueda'],
    loaded: ['in memory', 'en memoria'],
    forAssistant: ['Assistant', 'Asistente'],
    forWorkbench: ['Workbench', 'Workbench'],
    useAssistant: ['Use for Assistant', 'Usar en Asistente'],
    useWorkbench: ['Use for Workbench', 'Usar en Workbench'],
    remove: ['Remove', 'Quitar'],
    removeAsk: ['Remove {name} from this machine? You can get it again later.', '¿Quitar {name} de esta máquina? Puedes volver a conseguirlo.'],
    get: ['Get', 'Conseguir'],
    getting: ['Getting…', 'Consiguiendo…'],
    have: ['On this machine', 'En esta máquina'],
    getAsk: ['Download {name} (about {size})? It comes from the Ollama library on the internet.', '¿Descargar {name} (unos {size})? Viene de la biblioteca de Ollama en internet.'],
    refresh: ['Refresh', 'Actualizar'],
    rtYours: ['yours', 'el tuyo'],
    rtBundled: ['built in', 'incluido'],
    noTools: ['(the Assistant needs a model with tools)', '(el Asistente necesita un modelo con herramientas)'],
  };
  const t = OS.ownWords(WORDS);
  const CAPS = ['tools', 'code', 'vision', 'thinking', 'insert', 'completion', 'embedding'];

  const ICON = OS.pix(['..########..', '.#........#.', '#..##..##..#', '#..##..##..#', '#..........#', '#.########.#', '.#........#.', '..########..']);

  function ready() {
    return !!(OS.helper && OS.helper.paired && OS.host && OS.host.real);
  }

  function message(err) {
    return err && err.message !== undefined ? err.message : String(err);
  }

  // Decimal units: 4.7e9 bytes are 4.7 GB, 999e6 are 999 MB.
  function size(bytes) {
    const n = Number(bytes) || 0;
    return n >= 1e9 ? (n / 1e9).toFixed(1) + ' GB' : Math.round(n / 1e6) + ' MB';
  }

  // ---- the helper's model routes -----------------------------------------------

  function request(path, body) {
    const token = OS.store.get('helperToken', '');
    const init = {
      method: body === undefined ? 'GET' : 'POST',
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + (typeof token === 'string' ? token : '') },
    };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return fetch(path, init);
  }

  // A reply outside 2xx becomes a failure with its `error` words, or "HTTP " and the status.
  function checked(res) {
    return res.text().then((text) => {
      let reply = null;
      try {
        reply = JSON.parse(text);
      } catch (e) { /* not JSON: the status says it */ }
      if (res.ok) return reply;
      throw new Error(reply && typeof reply.error === 'string' && reply.error ? reply.error : 'HTTP ' + res.status);
    });
  }

  const api = (path, body) => request(path, body).then(checked);

  // Reads the download's progress lines as they come, decoding across chunk borders.
  function follow(res, onLine) {
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let rest = '';
    const next = () => reader.read().then(({ done, value }) => {
      if (done) return;
      const parts = (rest + decoder.decode(value, { stream: true })).split('\n');
      rest = parts.pop();
      for (const part of parts) if (part) onLine(JSON.parse(part));
      return next();
    });
    return next();
  }

  // ---- one window ------------------------------------------------------------------

  function open(win) {
    win.body.classList.add('is-flush');
    const root = h('div.md');
    win.body.appendChild(root);
    // Catalogue names being downloaded from this window, kept across redraws: each with
    // the row now on screen for it and the progress shown so far, so that a redraw
    // (Refresh, a "host" event) keeps the bar moving and shows how the download ends.
    const pulling = {};
    let loads = 0;

    function show(...kids) {
      root.textContent = '';
      root.append(...kids);
    }

    function load() {
      const mine = ++loads;
      if (!ready()) {
        show(h('p.md-note', { text: t('needHelper') }));
        return;
      }
      api('/v1/models').then((d) => {
        if (mine === loads) draw(d && typeof d === 'object' ? d : {});
      }, (err) => {
        if (mine === loads) show(h('p.md-note.err', { text: message(err) }));
      });
    }

    const chosen = (key) => {
      const id = OS.store.get(key, '');
      return typeof id === 'string' ? id.replace(/^ollama:/, '') : '';
    };

    function capWords(caps) {
      return (Array.isArray(caps) ? caps : []).map((c) => (CAPS.includes(c) ? t(c) : String(c))).filter(Boolean).join(' · ');
    }

    function fitChip(fit) {
      const word = String(fit || '').replace(/ /g, '');
      return h('span.md-fit.is-' + word, { text: t(word) });
    }

    function licenceChip(m) {
      const word = m.commercial === false ? t('commercialNo') : m.commercial === true ? t('commercialYes') : t('commercialAsk');
      const cls = m.commercial === false ? '.is-bad' : m.commercial === true ? '.is-ok' : '';
      return h('span.md-lic' + cls, { title: word, text: (m.licence || '') + ' · ' + word });
    }

    function useFor(key, name) {
      OS.store.set(key, 'ollama:' + name);
      OS.emit('host', OS.host);
      load();
    }

    function installedRow(m, ids) {
      const name = String(m.name || '');
      const tags = [];
      if (name === ids.assistant) tags.push(h('span.md-tag', { text: t('forAssistant') }));
      if (name === ids.workbench) tags.push(h('span.md-tag', { text: t('forWorkbench') }));
      if (m.loaded) tags.push(h('span.md-tag.is-live', { text: t('loaded') }));
      const tools = Array.isArray(m.caps) && m.caps.includes('tools');
      const remove = () => {
        if (!window.confirm(t('removeAsk', { name }))) return;
        api('/v1/models/remove', { name }).then(load, (err) => window.alert(message(err)));
      };
      return h('div.md-row', [
        h('div.md-main', [
          h('p.md-name', [name, ...tags]),
          h('p.md-meta', [(m.params ? String(m.params) : '') + ' · ' + size(m.size) + ' · ' + capWords(m.caps) + ' ', fitChip(m.fit)]),
          h('p.md-meta', [licenceChip(m)]),
        ]),
        h('div.md-acts', [
          h('button.btn', { type: 'button', text: t('useAssistant'), disabled: !tools, title: tools ? null : t('noTools'), on: { click: () => useFor('assistantModel', name) } }),
          h('button.btn', { type: 'button', text: t('useWorkbench'), on: { click: () => useFor('aiModel', name) } }),
          h('button.btn', { type: 'button', text: t('remove'), on: { click: remove } }),
        ]),
      ]);
    }

    function catalogRow(c, runtimeOk) {
      const name = String(c.name || '');
      const use = c.use && typeof c.use === 'object' ? (OS.state.lang === 'es' ? c.use.es : c.use.en) : '';
      const bar = h('div.md-bar', { hidden: true }, [h('i')]);
      const status = h('span.md-meta');
      const button = h('button.btn', { type: 'button', on: { click: () => download(c, { button, bar, status }) } });
      const job = pulling[name];
      if (job) {
        job.row = { button, bar, status };
        button.disabled = true;
        button.textContent = t('getting');
        bar.hidden = false;
        bar.firstChild.style.width = job.width;
        status.textContent = job.status;
      } else {
        button.disabled = !!c.installed || !runtimeOk;
        button.textContent = c.installed ? t('have') : t('get');
      }
      return h('div.md-row', [
        h('div.md-main', [
          h('p.md-name', [name]),
          h('p.md-meta', [(use || '') + ' · ~' + size(c.size) + ' · ' + capWords(c.caps) + ' ', fitChip(c.fit)]),
          h('p.md-meta', [licenceChip(c)]),
          bar,
          status,
        ]),
        h('div.md-acts', [button]),
      ]);
    }

    // The progress goes to the row on screen for the download (the one drawn when it
    // began, or a redraw's), also once the window has closed: closing does not stop it.
    function download(c, first) {
      const name = String(c.name || '');
      if (!window.confirm(t('getAsk', { name, size: size(c.size) }))) return;
      const job = { row: first, width: '', status: '' };
      pulling[name] = job;
      first.button.disabled = true;
      first.button.textContent = t('getting');
      first.bar.hidden = false;
      first.status.classList.remove('err');
      first.status.textContent = '';
      const progress = (line) => {
        if (line && typeof line.error === 'string') throw new Error(line.error);
        if (!line || typeof line !== 'object') return;
        const total = Number(line.total) || 0;
        if (total) {
          const done = Number(line.completed) || 0;
          job.width = Math.round(100 * done / total) + '%';
          job.status = (line.status ? String(line.status) : '') + ' · ' + size(done) + ' / ' + size(total);
          job.row.bar.firstChild.style.width = job.width;
        } else if (line.status !== undefined && line.status !== null) {
          job.status = String(line.status);
        }
        job.row.status.textContent = job.status;
      };
      request('/v1/models/pull', { name })
        .then((res) => (res.ok ? follow(res, progress) : checked(res)))
        .then(() => {
          delete pulling[name];
          if (root.isConnected) load();
        }, (err) => {
          delete pulling[name];
          const row = job.row;
          row.status.textContent = message(err);
          row.status.classList.add('err');
          row.button.disabled = false;
          row.button.textContent = t('get');
        });
    }

    function draw(d) {
      const rt = d.runtime && typeof d.runtime === 'object' ? d.runtime : {};
      const machine = d.machine && typeof d.machine === 'object' ? d.machine : {};
      const ids = { assistant: chosen('assistantModel'), workbench: chosen('aiModel') };
      const kindWord = rt.kind === 'yours' ? ' · ' + t('rtYours') : rt.kind === 'bundled' ? ' · ' + t('rtBundled') : '';
      const rtText = rt.ok ? String(rt.name || '') + ' ' + (rt.version ? String(rt.version) : '') + kindWord : '—';
      const memText = size(machine.ramTotal) + ' · ' + size(machine.ramFree) + ' ' + t('free');
      const installed = (Array.isArray(d.installed) ? d.installed : []).filter((m) => m && !m.embedding);
      const catalog = (Array.isArray(d.catalog) ? d.catalog : []).filter((c) => c && typeof c === 'object');
      const kids = [
        h('div.md-top', [
          h('span', [h('b', { text: t('runtime') + ' ' }), rtText]),
          h('span', [h('b', { text: t('memory') + ' ' }), memText]),
          h('span.md-grow'),
          h('button.btn', { type: 'button', text: t('refresh'), on: { click: load } }),
        ]),
      ];
      if (!rt.ok) kids.push(h('p.md-note.is-warn', { text: t('noRuntime') }));
      kids.push(h('h2.md-h', { text: t('here') }));
      for (const m of installed) kids.push(installedRow(m, ids));
      if (!installed.length && rt.ok) kids.push(h('p.md-note', { text: t('none') }));
      kids.push(h('h2.md-h', { text: t('more') }));
      for (const c of catalog) kids.push(catalogRow(c, !!rt.ok));
      show(...kids);
    }

    load();
    OS.on('host', load);
    return {
      refresh: load,
      close: () => OS.off('host', load),
    };
  }

  OS.registerApp({
    id: 'models',
    title: { en: 'Models', es: 'Modelos' },
    aliases: ['llm', 'ollama', 'modelos'],
    icon: ICON,
    category: 'system',
    pinned: false,
    single: true,
    size: { w: 820, h: 620, minW: 480, minH: 320 },
    open,
  });
})();

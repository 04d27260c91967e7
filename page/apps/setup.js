// Setup: six short steps for a newly paired desktop (language, look, the two modes, a
// model on this computer, accounts, a few keys worth knowing). It opens by itself once,
// the first time the page is paired, and whenever asked for. Every step can be skipped.
// A model download it starts carries on when the step or the window is left.
(function () {
  'use strict';

  const h = (spec, props, kids) => OS.h(spec, props, kids);

  const STEPS = 6;
  const OPEN_AFTER = 400;
  // The product guide on the maker's site.
  const GUIDE = 'https://corvane.example/downloads/corvane-os.php';
  // A fragment key beginning with "shot", or setup=0, keeps Setup from opening itself.
  const NOT_NOW = /(^|&)(shot|setup=0)/;

  const WORDS = {
    title: ['Set up Corvane OS', 'Configura Corvane OS'],
    step: ['Step {n} of {all}', 'Paso {n} de {all}'],
    next: ['Next', 'Siguiente'],
    back: ['Back', 'Atrás'],
    skip: ['Skip', 'Saltar'],
    done: ['Start', 'Empezar'],
    hi: ['Welcome to Corvane OS', 'Bienvenido a Corvane OS'],
    hiText: [
      'Your own desktop for work with AI: a terminal, a code editor, your files, all your mail and a model that runs on this computer, with no internet needed. This takes about a minute, and you can change everything later.',
      'Tu propio escritorio para trabajar con IA: una terminal, un editor de código, tus archivos, todo tu correo y un modelo que funciona en este ordenador, sin necesidad de internet. Tarda un minuto y puedes cambiarlo todo después.',
    ],
    lang: ['Language', 'Idioma'],
    look: ['Pick a look', 'Elige un estilo'],
    lookText: [
      'Five looks, all ours. Right-click the desktop to change it any time.',
      'Cinco estilos, todos nuestros. Haz clic derecho en el escritorio para cambiarlo cuando quieras.',
    ],
    ai: ['AI on this computer', 'IA en este ordenador'],
    aiText: [
      'A model on this computer answers in Chat, the Assistant, Explain in the Terminal and Summarize in Files. It works offline and what you ask stays here.',
      'Un modelo en este ordenador responde en Chat, el Asistente, Explicar en la Terminal y Resumir en Archivos. Funciona sin internet y lo que preguntas se queda aquí.',
    ],
    aiReady: ['Ready: {m} is on this computer.', 'Listo: {m} está en este ordenador.'],
    aiGet: ['Recommended for this computer: {m}, about {s}, {lic}.', 'Recomendado para este ordenador: {m}, unos {s}, {lic}.'],
    aiCommercial: ['free to use for work', 'libre para usar en el trabajo'],
    getIt: ['Get it', 'Conseguirlo'],
    getting: ['Getting it… you can keep going, it carries on.', 'Descargando… puedes seguir, continúa solo.'],
    gotIt: ['Done: {m} is ready.', 'Hecho: {m} está listo.'],
    aiOther: ['Choose another in Models', 'Elegir otro en Modelos'],
    aiNone: [
      'The model runtime did not answer. You can get a model later in Models.',
      'El motor de modelos no respondió. Puedes conseguir un modelo después en Modelos.',
    ],
    aiNoHelper: [
      'AI needs the Corvane OS app on your computer. In this browser copy it is a preview.',
      'La IA necesita la app Corvane OS en tu ordenador. En esta copia del navegador es una vista previa.',
    ],
    acc: ['Accounts (optional)', 'Cuentas (opcional)'],
    accText: ['Add them now or any time later.', 'Añádelas ahora o cuando quieras.'],
    mail: ['Add a mail account', 'Añadir una cuenta de correo'],
    mailWhy: [
      'Gmail, iCloud, Outlook, your own domain: all of them at once in Mail.',
      'Gmail, iCloud, Outlook, tu propio dominio: todas a la vez en Mail.',
    ],
    claude: ['Use Claude too', 'Usar también Claude'],
    claudeWhy: [
      'With your Anthropic key, in Settings. Online, and only when you pick it.',
      'Con tu clave de Anthropic, en Ajustes. En línea, y solo cuando lo eliges.',
    ],
    cc: ['Connect Claude Code', 'Conectar Claude Code'],
    ccWhy: [
      'Let Claude Code work in this desktop, where you can watch it. In Settings.',
      'Deja que Claude Code trabaje en este escritorio, donde puedes verlo. En Ajustes.',
    ],
    tips: ['Good to know', 'Bueno saberlo'],
    tip1: ['Ctrl and Space: search apps, files and actions, or ask Chat.', 'Ctrl y Espacio: busca apps, archivos y acciones, o pregunta a Chat.'],
    tip2: [
      "Right-click the desktop, the dock, a window's title or a file for its options.",
      'Clic derecho en el escritorio, el dock, el título de una ventana o un archivo para ver sus opciones.',
    ],
    tip3: ['The ` key drops down the console. Type help.', 'La tecla ` abre la consola. Escribe help.'],
    tip4: ['Alt and [ or ] puts a window on the left or right half.', 'Alt y [ o ] pone una ventana en la mitad izquierda o derecha.'],
    guide: ['Read the full guide', 'Leer la guía completa'],
  };

  // The first occurrence of each {name} given is filled.
  const t = OS.ownWords(WORDS);

  function ready() {
    return !!(OS.helper && OS.helper.paired && OS.host && OS.host.real);
  }

  function message(err) {
    return err && err.message !== undefined ? err.message : String(err);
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

  function failure(res) {
    return res.text().then((text) => {
      let reply = null;
      try {
        reply = JSON.parse(text);
      } catch (e) { /* not JSON: the status says it */ }
      const words = reply && typeof reply.error === 'string' && reply.error ? reply.error : 'HTTP ' + res.status;
      throw new Error(words);
    });
  }

  // The model list, read as JSON whatever its status; null when there is none to read.
  function models() {
    return request('/v1/models').then((res) => res.json()).then((r) => (r && typeof r === 'object' ? r : null), () => null);
  }

  const caps = (m) => Array.isArray(m.caps) && m.caps.includes('tools');

  // Installed models the desktop's tools can use at work.
  function usable(list) {
    return (Array.isArray(list.installed) ? list.installed : [])
      .filter((m) => m && !m.embedding && m.commercial !== false && caps(m));
  }

  // The largest catalogue entry that fits this machine and allows work use.
  function recommended(list) {
    return (Array.isArray(list.catalog) ? list.catalog : [])
      .filter((c) => c && c.commercial === true && c.fit === 'fits' && caps(c))
      .sort((a, b) => (Number(b.size) || 0) - (Number(a.size) || 0))[0] || null;
  }

  function size(bytes) {
    const n = Number(bytes) || 0;
    return n >= 1e9 ? (n / 1e9).toFixed(1) + ' GB' : Math.round(n / 1e6) + ' MB';
  }

  // ---- the download ---------------------------------------------------------------

  // Module-wide: it outlives moving between steps and closing the window. `ui` is the
  // latest AI step drawn for it, which the progress keeps up to date while on screen.
  let download = null;
  let ui = null;

  function onScreen(el) {
    return !!el && document.contains(el);
  }

  function showProgress() {
    if (!download || !ui) return;
    if (onScreen(ui.bar)) ui.bar.firstChild.style.width = download.pct + '%';
  }

  // Reads the stream of JSON lines; a line with `error` fails, one with `total` moves
  // the bar. The end of the body is the end of the download.
  function follow(res) {
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let rest = '';
    const line = (text) => {
      if (!text.trim()) return;
      const item = JSON.parse(text);
      if (item && typeof item.error === 'string') throw new Error(item.error);
      if (item && Number(item.total) > 0) {
        download.pct = Math.round(100 * (Number(item.completed) || 0) / Number(item.total));
        showProgress();
      }
    };
    const next = () => reader.read().then(({ done, value }) => {
      if (done) {
        line(rest + decoder.decode());
        return;
      }
      const parts = (rest + decoder.decode(value, { stream: true })).split('\n');
      rest = parts.pop();
      for (const p of parts) line(p);
      return next();
    });
    return next();
  }

  function get(name) {
    download = { name, pct: 0 };
    if (ui) {
      ui.btn.disabled = true;
      ui.bar.hidden = false;
      ui.bar.firstChild.style.width = '0%';
      ui.note.textContent = t('getting');
    }
    request('/v1/models/pull', { name })
      .then((res) => (res.ok ? follow(res) : failure(res)))
      .then(() => {
        download = null;
        if (ui && onScreen(ui.note)) ui.note.textContent = t('gotIt', { m: name });
        OS.emit('host', OS.host);
      }, (err) => {
        download = null;
        if (ui && onScreen(ui.note)) {
          ui.note.textContent = message(err);
          ui.btn.disabled = false;
        }
      });
  }

  // ---- steps ------------------------------------------------------------------------

  function head(text) {
    return h('h2.su-h', { text });
  }

  function para(text) {
    return h('p.su-p', { text });
  }

  function welcome(redraw) {
    return [
      head(t('hi')),
      para(t('hiText')),
      h('p.su-label', { text: t('lang') }),
      h('div.su-choices', OS.langs.map((lang) => h('button.su-choice' + (lang.id === OS.state.lang ? '.is-on' : ''), {
        type: 'button',
        'data-lang': lang.id,
        'aria-pressed': lang.id === OS.state.lang ? 'true' : 'false',
        text: lang.name,
        on: { click: () => { OS.set('lang', lang.id); redraw(); } },
      }))),
    ];
  }

  function look(redraw) {
    return [
      head(t('look')),
      para(t('lookText')),
      h('div.su-looks', OS.themes.map((theme) => {
        const on = theme.id === OS.state.theme;
        return h('button.su-look' + (on ? '.is-on' : ''), {
          type: 'button',
          'aria-pressed': on ? 'true' : 'false',
          'data-theme': theme.id,
          on: { click: () => { OS.set('theme', theme.id); redraw(); } },
        }, [h('i.su-swatch', { style: { background: theme.vars['--accent'] } }), h('span', { text: OS.themeName(theme) })]);
      })),
    ];
  }

  function modes() {
    const iso = OS.isolated;
    if (iso.available()) return [head(iso.t('modes')), iso.panel()];
    return iso.inside() ? [head(iso.t('iso')), para(iso.t('isoText'))] : [head(iso.t('modes')), para(iso.t('conText'))];
  }

  function offer(box, c) {
    const name = String(c.name);
    const lic = (typeof c.licence === 'string' && c.licence ? c.licence + ', ' : '') + t('aiCommercial');
    const btn = h('button.btn.is-primary', { type: 'button', text: t('getIt'), disabled: !!download, on: { click: () => get(name) } });
    const bar = h('div.md-bar', { hidden: !download }, [h('i', { style: { width: (download ? download.pct : 0) + '%' } })]);
    const note = h('p.su-note', { text: download ? t('getting') : '' });
    ui = { btn, bar, note };
    box.textContent = '';
    box.append(
      h('p.su-p', { text: t('aiGet', { m: name, s: size(c.size), lic }) }),
      // An app not in this page yet (a later release's) shows its button disabled.
      h('div.su-row', [btn, h('button.btn', { type: 'button', text: t('aiOther'), disabled: !OS.app('models'), on: { click: () => OS.wm.open('models') } })]),
      bar,
      note,
    );
  }

  function ai() {
    const box = h('div.su-ai', [h('p.su-wait', { text: '…' })]);
    const say = (cls, text) => {
      box.textContent = '';
      box.appendChild(h('p.' + cls, { text }));
    };
    if (!ready()) {
      say('su-p', t('aiNoHelper'));
    } else {
      models().then((list) => {
        // A step left before the list came back draws nothing.
        if (!onScreen(box)) return;
        if (!list || !list.runtime || list.runtime.ok !== true) return say('su-p', t('aiNone'));
        const have = usable(list);
        if (have.length && !download) return say('su-ok', t('aiReady', { m: String(have[0].name) }));
        const c = recommended(list);
        if (!c) return say('su-p', t('aiNone'));
        offer(box, c);
      });
    }
    return [head(t('ai')), para(t('aiText')), box];
  }

  function accounts() {
    const card = (title, why, run, app) => h('button.su-card', { type: 'button', disabled: !OS.app(app), on: { click: run } }, [
      h('b', { text: title }),
      h('span', { text: why }),
    ]);
    const settingsHelper = () => {
      const win = OS.wm.open('settings');
      if (win && win.ctl && typeof win.ctl.show === 'function') win.ctl.show('helper');
    };
    return [
      head(t('acc')),
      para(t('accText')),
      h('div.su-cards', [
        card(t('mail'), t('mailWhy'), () => OS.wm.open('mail'), 'mail'),
        card(t('claude'), t('claudeWhy'), settingsHelper, 'settings'),
        card(t('cc'), t('ccWhy'), settingsHelper, 'settings'),
      ]),
    ];
  }

  function tips() {
    return [
      head(t('tips')),
      h('ul.su-tips', ['tip1', 'tip2', 'tip3', 'tip4'].map((k) => h('li', { text: t(k) }))),
      h('a.su-link', { href: GUIDE, target: '_blank', rel: 'noopener noreferrer', text: t('guide') + ' →' }),
    ];
  }

  const STEP_DRAW = [welcome, look, modes, ai, accounts, tips];

  // ---- the window ---------------------------------------------------------------------

  function open(win) {
    win.body.classList.add('is-flush');
    let step = 0;
    const body = h('div.su-body');
    const dots = h('div.su-dots');
    const count = h('span.su-count');
    const skip = h('button.btn.su-skip', { type: 'button', on: { click: finish } });
    const back = h('button.btn', { type: 'button', on: { click: () => move(-1) } });
    const next = h('button.btn.is-primary', { type: 'button', on: { click: () => (step === STEPS - 1 ? finish() : move(1)) } });
    win.body.appendChild(h('div.su', [
      body,
      h('div.su-foot', [dots, count, h('span.su-space'), skip, back, next]),
    ]));

    function draw() {
      body.textContent = '';
      body.append(...STEP_DRAW[step](draw));
      dots.textContent = '';
      for (let i = 0; i < STEPS; i++) dots.appendChild(h('i' + (i === step ? '.is-on' : i < step ? '.is-done' : '')));
      count.textContent = t('step', { n: step + 1, all: STEPS });
      back.textContent = t('back');
      back.hidden = step === 0;
      next.textContent = step === STEPS - 1 ? t('done') : t('next');
      skip.textContent = t('skip');
      skip.hidden = step === STEPS - 1;
      OS.wm.setTitle(win, t('title'));
    }

    function move(by) {
      step = Math.max(0, Math.min(STEPS - 1, step + by));
      draw();
      next.focus();
    }

    function finish() {
      OS.store.set('setupDone', true);
      OS.wm.close(win);
    }

    draw();
    return { refresh: draw };
  }

  // ---- opening by itself --------------------------------------------------------------

  let selfOpening = false;
  function selfOpen() {
    if (selfOpening || OS.store.get('setupDone', false) === true || !ready()) return;
    const fragment = window.location.hash.replace(/^#/, '');
    if (NOT_NOW.test(fragment)) return;
    selfOpening = true;
    OS.off('host', selfOpen);
    if (OS.wm.byApp('setup').length) return;
    setTimeout(() => OS.wm.open('setup'), OPEN_AFTER);
  }

  if (OS.helper && OS.helper.available) {
    OS.on('host', selfOpen);
    // A page paired by its kept token may hear the helper's answer while the rest of this
    // large document is still being read, before this script listens; so it also looks
    // once that first pairing has settled.
    OS.helper.ready.then(selfOpen);
  }

  OS.registerApp({
    id: 'setup',
    title: { en: 'Setup', es: 'Configuración inicial' },
    aliases: ['setup', 'welcome', 'bienvenida', 'tour'],
    icon: OS.pix([
      '....####....',
      '..##....##..',
      '.#...##...#.',
      '#...#..#...#',
      '#......#...#',
      '#.....#....#',
      '.#...#....#.',
      '..##....##..',
      '....##.#....',
    ]),
    category: 'system',
    single: true,
    hidden: true,
    size: { w: 620, h: 540, minW: 420, minH: 420 },
    open,
  });
})();

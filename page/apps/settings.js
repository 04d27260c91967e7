// Settings: the desktop's one place for its choices. Looks, language and the desktop's
// switches apply at once and stay in this browser; the helper pane pairs and unpairs,
// keeps the hosted-model key and makes the keys an outside coding agent uses. Every
// redraw builds the pane from scratch, so nothing shown once (a new key's command)
// survives the next one.
(function () {
  'use strict';

  const t = (key, values) => OS.t(key, values);
  const h = (spec, props, kids) => OS.h(spec, props, kids);

  // The first eight letters the helper draws pairing codes from.
  const CODE_HINT = 'BCDFGHJK';
  // How the vendor's API keys begin; the field shows it as a hint.
  const KEY_HINT = 'sk-ant-…';
  const MCP_COMMAND = 'claude mcp add --transport http --scope user corvane-os ';
  const FONTS = 'Big Shoulders · Geist Mono · Instrument Sans';

  function message(err) {
    return err && err.message !== undefined ? err.message : String(err);
  }

  // The tabs shown now, in their order.
  function paneIds() {
    const ids = ['appearance', 'language', 'desktop'];
    if (OS.helper && OS.helper.available) ids.push('helper');
    if (OS.isolated.available()) ids.push('modes');
    ids.push('about');
    return ids;
  }

  // The browser-only build's helper pane is reachable only through show().
  function reachable(id) {
    return paneIds().includes(id) || id === 'helper';
  }

  // ---- the helper's key routes ------------------------------------------------

  function token() {
    const v = OS.store.get('helperToken', '');
    return typeof v === 'string' ? v : '';
  }

  // Same origin, never cached, the token only in the Authorization header. The token is
  // read when the box is drawn and travels with each of its requests.
  function call(path, method, bearer) {
    return fetch(path, { method, cache: 'no-store', headers: { Authorization: 'Bearer ' + bearer } })
      .then((res) => res.text().then((text) => {
        let reply;
        try {
          reply = JSON.parse(text);
        } catch (e) {
          reply = null;
        }
        if (reply === null || typeof reply !== 'object') reply = {};
        if (res.status < 200 || res.status > 299) {
          throw new Error(typeof reply.error === 'string' && reply.error ? reply.error : 'HTTP ' + res.status);
        }
        return reply;
      }));
  }

  // ---- pieces -------------------------------------------------------------------

  // Enter in a field presses its button.
  function onEnter(press) {
    return (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      press();
    };
  }

  function heading(text) {
    return h('h2.set-h', { text });
  }

  function note(text, cls) {
    return h('p.set-note' + (cls ? '.' + cls : ''), { text });
  }

  function toggle(key, label, hint) {
    return h('label.set-toggle', [
      h('span.set-toggle-text', [h('span', { text: label }), hint ? h('small', { text: hint }) : null]),
      h('span.switch', [
        h('input', {
          type: 'checkbox',
          // Names the setting, so the switch drawn anew when it changes takes the focus on.
          'data-setting': key,
          checked: OS.state[key] !== false,
          on: { change: (e) => OS.set(key, e.target.checked) },
        }),
        h('i'),
      ]),
    ]);
  }

  function facts(rows) {
    const kids = [];
    for (const [term, value] of rows) kids.push(h('dt', { text: term }), h('dd', { text: value }));
    return h('dl.set-facts', kids);
  }

  // A small picture of a theme drawn in that theme's own colours, whatever is current.
  function preview(theme) {
    const el = h('div.tp', { 'aria-hidden': 'true' }, [
      h('i.tp-bar'),
      h('i.tp-win', [h('i.tp-title'), h('i.tp-line'), h('i.tp-line'), h('i.tp-line')]),
      h('i.tp-dock', [h('i'), h('i'), h('i')]),
    ]);
    for (const name of Object.keys(theme.vars)) el.style.setProperty(name, theme.vars[name]);
    return el;
  }

  function themeNote(theme) {
    if (!theme.note) return '';
    return theme.note[OS.state.lang] || theme.note.en || '';
  }

  // ---- panes ----------------------------------------------------------------------

  function appearancePane() {
    const cards = OS.themes.map((theme) => {
      const on = theme.id === OS.state.theme;
      return h('button.theme-card' + (on ? '.is-on' : ''), {
        type: 'button',
        role: 'radio',
        'aria-checked': on ? 'true' : 'false',
        'data-theme': theme.id,
        on: { click: () => OS.set('theme', theme.id) },
      }, [
        preview(theme),
        h('span.theme-name', { text: OS.themeName(theme) }),
        h('span.theme-note', { text: themeNote(theme) }),
      ]);
    });
    return [
      heading(t('set.themes')),
      h('div.theme-cards', { role: 'radiogroup', 'aria-label': t('set.themes') }, cards),
      heading(t('set.effects')),
      toggle('blur', t('set.blur'), t('set.blurNote')),
      toggle('motion', t('set.motion'), t('set.motionNote')),
    ];
  }

  function languagePane() {
    const options = OS.langs.map((lang) => {
      const on = lang.id === OS.state.lang;
      return h('button.lang-opt' + (on ? '.is-on' : ''), {
        type: 'button',
        role: 'radio',
        'aria-checked': on ? 'true' : 'false',
        'data-lang': lang.id,
        on: { click: () => OS.set('lang', lang.id) },
      }, [h('b.lang-code', { text: lang.id.toUpperCase() }), h('span', { text: lang.name })]);
    });
    return [
      heading(t('set.language')),
      h('div.lang-opts', { role: 'radiogroup', 'aria-label': t('set.language') }, options),
      note(t('set.langNote')),
    ];
  }

  function desktopPane() {
    return [
      heading(t('set.desktop')),
      toggle('widget', t('set.widget')),
      toggle('bootEveryStart', t('set.boot')),
      h('div.set-row', [
        h('span', { text: t('set.resetIcons') }),
        h('button.btn', { type: 'button', text: t('set.reset'), on: { click: () => OS.shell.resetIcons() } }),
      ]),
    ];
  }

  function modesPane() {
    return [heading(OS.isolated.t('modes')), OS.isolated.panel()];
  }

  function aboutPane() {
    const real = !!(OS.host && OS.host.real);
    return [
      h('div.set-about', [
        h('span.set-mark', { html: OS.skull() }),
        h('div', [h('p.set-product', { text: OS.name }), note(t('about.tag'))]),
      ]),
      facts([
        [t('set.version'), OS.version + ' · ' + t('about.stage')],
        [t('set.host'), real ? t('set.hostReal') : t('set.hostWeb')],
        [t('set.fonts'), FONTS],
      ]),
      note(t('set.fontsNote')),
      note(t('set.inHouse')),
      note(t('set.offline')),
      note(t('set.storage')),
    ];
  }

  // ---- the helper pane ------------------------------------------------------------

  // Not paired: the code form. The typed code lives in the controller, so a redraw (a
  // failed try redraws through the "host" event) gives it back.
  function pairForm(view) {
    const status = note(OS.helper.error || '', 'err');
    const kids = [heading(t('set.helper')), note(t('set.helperHow'))];
    if (typeof OS.helper.pair !== 'function') return kids;
    const field = h('input.set-code', {
      type: 'text',
      maxLength: 8,
      autocomplete: 'off',
      spellcheck: false,
      'aria-label': t('set.helperCode'),
      placeholder: CODE_HINT,
      value: view.code,
      on: {
        input: (e) => { view.code = e.target.value; },
        keydown: onEnter(() => button.click()),
      },
    });
    const button = h('button.btn', {
      type: 'button',
      text: t('set.helperPair'),
      on: {
        click: () => {
          status.textContent = '';
          button.disabled = true;
          OS.helper.pair(field.value.trim()).then(() => {
            view.code = '';
          }, (err) => {
            // Success redraws the pane through "host"; a failure may not have.
            button.disabled = false;
            status.textContent = message(err);
          });
        },
      },
    });
    view.focusable = field;
    kids.push(h('div.set-pair', [field, button]), status);
    return kids;
  }

  function claudeBox() {
    const box = h('div.set-claude', [heading(t('set.claude')), note(t('files.loading'))]);
    OS.ai.keyInfo().then((info) => drawClaude(box, info || {}), () => {});
    return box;
  }

  function drawClaude(box, info) {
    const status = note('', 'err');
    let row;
    if (info.set === true) {
      row = h('div.set-row', [
        h('span', { text: t('set.claudeSet', { ends: typeof info.ends === 'string' ? info.ends : '' }) }),
        h('button.btn', {
          type: 'button',
          text: t('set.claudeRemove'),
          on: {
            click: () => {
              status.textContent = '';
              OS.ai.setKey('').then(() => OS.emit('host', OS.host), (err) => { status.textContent = message(err); });
            },
          },
        }),
      ]);
    } else {
      const field = h('input.set-key', {
        type: 'password',
        autocomplete: 'off',
        spellcheck: false,
        'aria-label': t('set.claudeKey'),
        placeholder: KEY_HINT,
        on: {
          keydown: onEnter(() => save.click()),
        },
      });
      const save = h('button.btn', {
        type: 'button',
        text: t('set.claudeSave'),
        on: {
          click: () => {
            status.textContent = '';
            OS.ai.setKey(field.value).then(() => {
              field.value = '';
              OS.emit('host', OS.host);
            }, (err) => { status.textContent = message(err); });
          },
        },
      });
      row = h('div.set-pair', [field, save]);
    }
    box.textContent = '';
    box.append(heading(t('set.claude')), note(t('set.claudeHow')), row, status);
  }

  function codingAgentBox() {
    const bearer = token();
    const loading = note(t('files.loading'));
    const box = h('div.set-claude.set-cc', [heading(t('set.cc')), loading]);
    call('/v1/mcp/key', 'GET', bearer).then((reply) => drawAgent(box, bearer, reply), () => { loading.textContent = ''; });
    return box;
  }

  function command(reply) {
    return MCP_COMMAND + String(reply.url) + ' --header "Authorization: Bearer ' + String(reply.token) + '"';
  }

  // The command with a new key appears only in the box drawn from the reply that made
  // it; the next redraw asks the helper again, and the helper never tells a key twice.
  function drawAgent(box, bearer, reply, fresh) {
    const n = Number(reply.count) > 0 ? Number(reply.count) : 0;
    const redraw = (path) => call(path, 'POST', bearer).then((r) => drawAgent(box, bearer, r, path === '/v1/mcp/key'), () => {});
    const kids = [
      heading(t('set.cc')),
      note(t('set.ccHow')),
      h('div.set-row', [
        h('span', { text: n > 0 ? t('set.ccCount', { n }) : t('set.ccNone') }),
        h('span.set-btns', [
          h('button.btn', { type: 'button', text: t('set.ccMake'), on: { click: () => redraw('/v1/mcp/key') } }),
          n > 0 ? h('button.btn', { type: 'button', text: t('set.ccRevoke'), on: { click: () => redraw('/v1/mcp/revoke') } }) : null,
        ]),
      ]),
    ];
    if (fresh && typeof reply.token === 'string' && reply.token) kids.push(...commandBlock(command(reply)));
    box.textContent = '';
    box.append(...kids);
  }

  function commandBlock(text) {
    const pre = h('pre.set-cmd', { text });
    const copy = h('button.btn', { type: 'button', text: t('set.ccCopy') });
    const select = () => {
      const range = document.createRange();
      range.selectNodeContents(pre);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    };
    copy.addEventListener('click', () => {
      const clip = navigator.clipboard;
      if (!clip || typeof clip.writeText !== 'function') {
        select();
        return;
      }
      clip.writeText(text).then(() => { copy.textContent = t('set.ccCopied'); }, select);
    });
    return [pre, h('div.set-row', [h('span.set-note', { text: t('set.ccOnce') }), copy])];
  }

  function pairedPane() {
    const info = OS.helper.info || {};
    const str = (v) => (typeof v === 'string' ? v : '');
    return [
      heading(t('set.helper')),
      note(t('set.helperPaired')),
      facts([
        [t('set.helperMachine'), str(info.user) + '@' + str(info.host)],
        [t('set.helperSystem'), str(info.os) + ' · ' + str(info.arch)],
        [t('set.helperHome'), str(info.home)],
        [t('set.version'), 'quor-helper ' + str(info.version)],
      ]),
      note(t('set.helperWarn')),
      claudeBox(),
      codingAgentBox(),
      h('div.set-row', [
        h('span', { text: t('set.helperUnpairNote') }),
        h('button.btn', { type: 'button', text: t('set.helperUnpair'), on: { click: () => OS.helper.unpair() } }),
      ]),
      h('div.set-row', [
        h('span', { text: t('set.helperQuitNote') }),
        h('button.btn', { type: 'button', text: t('set.helperQuit'), on: { click: () => OS.helper.quit() } }),
      ]),
    ];
  }

  function helperPane(view) {
    return OS.helper.paired && OS.helper.info ? pairedPane() : pairForm(view);
  }

  const PANES = {
    appearance: appearancePane,
    language: languagePane,
    desktop: desktopPane,
    helper: helperPane,
    modes: modesPane,
    about: aboutPane,
  };

  // ---- the window -------------------------------------------------------------------

  function open(win) {
    win.body.classList.add('is-flush');
    const nav = h('nav.set-nav');
    const main = h('div.set-main');
    win.body.appendChild(h('div.set', [nav, main]));
    const view = { pane: 'appearance', drawn: null, code: '', focusable: null };

    function draw() {
      // A pane that went away (Modes after unpairing) gives way to the first one.
      if (!reachable(view.pane)) view.pane = 'appearance';
      const scroll = view.drawn === view.pane ? main.scrollTop : 0;
      const refocus = view.focusable && document.activeElement === view.focusable;
      view.focusable = null;

      nav.textContent = '';
      nav.setAttribute('aria-label', OS.appTitle(OS.app('settings')));
      for (const id of paneIds()) {
        const on = id === view.pane;
        nav.appendChild(h('button.set-tab' + (on ? '.is-on' : ''), {
          type: 'button',
          'data-pane': id,
          'aria-current': on ? 'page' : null,
          text: t('set.' + id),
          on: { click: () => show(id) },
        }));
      }

      main.textContent = '';
      main.append(...PANES[view.pane](view));
      // A pane drawn for the first time starts at the top anyway; setting it there would
      // make the browser lay out the window that is only opening.
      if (view.drawn !== null) main.scrollTop = scroll;
      view.drawn = view.pane;
      if (refocus && view.focusable) view.focusable.focus();
    }

    function show(id) {
      if (!Object.prototype.hasOwnProperty.call(PANES, id) || !reachable(id)) return;
      view.pane = id;
      draw();
    }

    OS.on('state', draw);
    OS.on('host', draw);
    draw();

    return {
      refresh: draw,
      show,
      close() {
        OS.off('state', draw);
        OS.off('host', draw);
      },
    };
  }

  OS.registerApp({
    id: 'settings',
    title: { en: 'Settings', es: 'Ajustes' },
    aliases: ['prefs', 'preferences', 'ajustes'],
    icon: OS.icons.settings,
    category: 'system',
    pinned: true,
    single: true,
    size: { w: 760, h: 520, minW: 520, minH: 340 },
    open,
  });
})();

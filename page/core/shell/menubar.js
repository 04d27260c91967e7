// The menu bar: skull, front app's name, menu buttons, status pill, theme button,
// language buttons and clock.

const CLOCK_EVERY = 10000;

function barButton(spec, props, kids) {
  return h(spec, Object.assign({ type: 'button', 'aria-haspopup': 'menu', 'aria-expanded': 'false' }, props), kids);
}

function buildBar() {
  const b = {};
  b.skull = barButton('button.bar-skull', { html: OS.skull(), on: { click: () => openMenu(b.skull, MENUS.skull) } });
  b.app = h('strong.bar-app');
  b.menus = ['file', 'edit', 'view', 'window'].map((id) => {
    const btn = barButton('button.bar-menu', { 'data-menu': id, on: { click: () => openMenu(btn, MENUS[id]) } });
    return btn;
  });
  b.pillText = h('span.bar-pill-text');
  b.pill = h('button.bar-pill', { type: 'button', on: { click: () => openApp('monitor') } }, [h('i.dot'), b.pillText]);
  b.themeName = h('span.bar-theme-name');
  b.theme = barButton('button.bar-theme', { on: { click: () => openMenu(b.theme, MENUS.theme, 'right') } }, [
    h('span.bar-theme-ic', { html: OS.icons.palette }),
    b.themeName,
  ]);
  // Built once and only marked at each redraw, so the button a person pressed keeps the
  // keyboard when the language it chose redraws the bar.
  b.langs = h('div.bar-lang', { role: 'group' }, OS.langs.map((lang) => h('button', {
    type: 'button',
    'data-lang': lang.id,
    text: lang.id.toUpperCase(),
    on: { click: () => OS.set('lang', lang.id) },
  })));
  b.clock = h('time.bar-clock');
  b.el = h('nav.bar#bar', [
    h('div.bar-left', [b.skull, b.app].concat(b.menus)),
    h('div.bar-right', [b.pill, b.theme, b.langs, b.clock]),
  ]);
  return b;
}

function drawClock() {
  if (!el.bar) return;
  const now = new Date();
  const locale = OS.state.lang === 'es' ? 'es-ES' : 'en-US';
  el.bar.clock.textContent = now.toLocaleString(locale, { weekday: 'short', hour: '2-digit', minute: '2-digit' });
  el.bar.clock.setAttribute('datetime', now.toISOString());
}

function insideIsolated() {
  return !!(OS.isolated && typeof OS.isolated.inside === 'function' && OS.isolated.inside());
}

function drawBar() {
  const b = el.bar;
  const active = OS.wm.active();
  b.app.textContent = active ? OS.appTitle(active.app) : t('desk.name');
  b.skull.setAttribute('aria-label', t('menu.about'));
  for (const btn of b.menus) btn.textContent = t('menu.' + btn.getAttribute('data-menu'));
  const host = OS.host;
  const iso = insideIsolated();
  b.pill.classList.toggle('is-iso', iso);
  if (iso) {
    b.pillText.textContent = t('pill.iso', { host: host.machine });
    b.pill.title = t('pill.isoTitle');
  } else if (host.real) {
    b.pillText.textContent = t('pill.real', { host: host.machine });
    b.pill.title = t('pill.realTitle');
  } else {
    b.pillText.textContent = t('pill.text', { n: host.hosts().length });
    b.pill.title = t('pill.title');
  }
  b.themeName.textContent = OS.themeName(OS.theme(OS.state.theme));
  b.theme.title = t('menu.theme');
  b.langs.setAttribute('aria-label', t('lang.label'));
  for (const btn of b.langs.children) btn.setAttribute('aria-pressed', String(btn.getAttribute('data-lang') === OS.state.lang));
  drawClock();
}

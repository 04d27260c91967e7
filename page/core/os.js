// The one global object every later script attaches to: storage, the escaper, the DOM
// builder, settings, the event bus and the app registry.
(function () {
  'use strict';

  const STORE_PREFIX = 'quor.';

  const store = {
    // A missing or unreadable value gives the caller's fallback; a stored null stays null.
    get(key, fallback) {
      try {
        const raw = window.localStorage.getItem(STORE_PREFIX + key);
        if (raw === null) return fallback;
        return JSON.parse(raw);
      } catch (e) {
        return fallback;
      }
    },
    // Private mode, a full or refused storage: the page goes on without saving.
    set(key, value) {
      try {
        window.localStorage.setItem(STORE_PREFIX + key, JSON.stringify(value));
      } catch (e) { /* nothing to do */ }
    },
  };

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  function esc(text) {
    return String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  // "tag.class.class#id"; the tag may be left out (a div).
  const SPEC = /^([A-Za-z0-9-]*)((?:[.#][A-Za-z0-9_-]+)*)$/;
  const SPEC_PART = /([.#])([A-Za-z0-9_-]+)/g;
  // Names that h handles itself and never sets as element properties.
  const OWN_PROPS = new Set(['on', 'html', 'text', 'style']);

  function element(spec) {
    const m = SPEC.exec(typeof spec === 'string' ? spec : '');
    if (!m) return document.createElement('div');
    let el;
    try {
      el = document.createElement(m[1] || 'div');
    } catch (e) {
      // A tag the document refuses (it starts with a digit or a hyphen) is no tag.
      return document.createElement('div');
    }
    let id = null;
    for (const [, kind, name] of m[2].matchAll(SPEC_PART)) {
      if (kind === '.') el.classList.add(name);
      else id = name;
    }
    if (id !== null) el.id = id;
    return el;
  }

  function setProp(el, name, value) {
    if (value === null || value === undefined) return;
    if (name === 'on') {
      if (typeof value === 'object') {
        for (const ev of Object.keys(value)) el.addEventListener(ev, value[ev]);
      }
      return;
    }
    if (name === 'html') { if (value !== false) el.innerHTML = value; return; }
    if (name === 'text') { if (value !== false) el.textContent = value; return; }
    if (name === 'style' && typeof value === 'object') {
      Object.assign(el.style, value);
      return;
    }
    const isProperty = !OWN_PROPS.has(name) && name in el;
    if (value === false) {
      if (isProperty) el[name] = false;
      return;
    }
    if (isProperty && typeof value !== 'string') {
      el[name] = value;
      return;
    }
    el.setAttribute(name, value === true ? '' : String(value));
  }

  function append(el, kids) {
    const list = Array.isArray(kids) ? kids : [kids];
    for (const kid of list) {
      if (kid === null || kid === undefined || kid === false) continue;
      if (typeof kid === 'string' || typeof kid === 'number') el.appendChild(document.createTextNode(String(kid)));
      else el.appendChild(kid);
    }
  }

  // The page's one DOM builder. Outside text goes in as `text` or as a text kid,
  // never through `html`. A second argument that cannot be props (a list, a text, a
  // number, a node) is the kids.
  function h(spec, props, kids) {
    if (Array.isArray(props) || typeof props === 'string' || typeof props === 'number' || props instanceof Node) {
      kids = props;
      props = null;
    }
    const el = element(spec);
    if (props && typeof props === 'object') {
      for (const name of Object.keys(props)) setProp(el, name, props[name]);
    }
    append(el, kids);
    return el;
  }

  const listeners = Object.create(null);

  function on(event, fn) {
    (listeners[event] || (listeners[event] = [])).push(fn);
  }

  function off(event, fn) {
    const list = listeners[event];
    if (list) listeners[event] = list.filter((f) => f !== fn);
  }

  // Synchronous; the list is copied first so subscribing during an emit waits for
  // the next one. A listener that throws ends this delivery and the caller sees it.
  function emit(event, data) {
    const list = listeners[event];
    if (!list) return;
    for (const fn of list.slice()) fn(data);
  }

  const state = {
    theme: store.get('theme', 'corvane'),
    lang: store.get('lang', 'en'),
    blur: store.get('blur', true),
    motion: store.get('motion', true),
    widget: store.get('widget', true),
    bootEveryStart: store.get('bootEveryStart', true),
  };

  function set(key, value) {
    state[key] = value;
    store.set(key, value);
    emit('state', { key, value });
    emit('state:' + key, value);
  }

  const registry = [];

  function registerApp(def) {
    if (!def || !def.id || typeof def.open !== 'function') throw new Error('registerApp needs an id and open()');
    if (registry.some((a) => a.id === def.id)) throw new Error('App already registered: ' + def.id);
    if (!def.category) def.category = 'apps';
    if (!def.size) def.size = {};
    registry.push(def);
    return def;
  }

  function app(id) {
    return registry.find((a) => a.id === id) || null;
  }

  function apps(all) {
    return all === true ? registry.slice() : registry.filter((a) => !a.hidden);
  }

  function appTitle(a) {
    if (!a || a.title === null || a.title === undefined) return '';
    if (typeof a.title === 'string') return a.title;
    return a.title[state.lang] || a.title.en || '';
  }

  // By id, current title or alias first; else a prefix that names exactly one app.
  function findApp(name) {
    const q = String(name === null || name === undefined ? '' : name).trim().toLowerCase();
    if (!q) return null;
    for (const a of registry) {
      if (a.id === q || appTitle(a).toLowerCase() === q) return a;
      if (Array.isArray(a.aliases) && a.aliases.includes(q)) return a;
    }
    const hits = registry.filter((a) => a.id.startsWith(q) || appTitle(a).toLowerCase().startsWith(q));
    return hits.length === 1 ? hits[0] : null;
  }

  window.OS = {
    name: 'Corvane OS',
    version: '@QUOR_VERSION@',
    stage: 'W3',
    store,
    esc,
    h,
    state,
    on,
    off,
    emit,
    set,
    registerApp,
    app,
    apps,
    appTitle,
    findApp,
    host: null,
  };
})();

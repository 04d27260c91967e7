'use strict';
// Stand-ins for the desktop's apps, registered in the page before the start-up script
// runs, so dock, launcher, desktop icons and start-up keys meet the registry they will
// meet with the real apps: the same ids, titles, flags and order. Each stand-in fills
// its window with one line and a controller that logs its calls in window.appCalls.
// While the document loads, its own registration of an app that is not asked for as
// real is dropped, so a stand-in (or nothing) takes that app's place.
// The Terminal stand-in also keeps what was typed into it, and its `read` gives back the
// last lines of that, as a real Terminal echoes what is typed.
//
//   browser.openFile({ init: standInApps() })                          every app stands in
//   browser.openFile({ init: standInApps({ only: ['terminal', 'chat'] }) })   just these
//   browser.openFile({ init: standInApps({ real: ['files'] }) })   the real Files, in its place
//   browser.openFile({ init: withoutApps() })                        an empty registry
const { SCRIPTS } = require('../../page/build/assemble');

// id, English title, flags: pinned, single, hidden; controller calls it offers; the
// document's script that registers the real app.
const APPS = [
  ['terminal', 'Terminal', { pinned: true, aliases: ['term', 'shell', 'sh'], ctl: ['run', 'type', 'read'], script: 'apps/terminal' }],
  ['files', 'Files', { pinned: true, aliases: ['finder'], ctl: ['go'], script: 'apps/files' }],
  ['workbench', 'Workbench', { pinned: true, aliases: ['code', 'ide'], ctl: ['openFile'], script: 'apps/workbench' }],
  ['settings', 'Settings', { pinned: true, single: true, aliases: ['prefs', 'preferences'], ctl: ['show'], script: 'apps/settings' }],
  ['monitor', 'System Monitor', { pinned: true, single: true, aliases: ['top'], script: 'apps/monitor' }],
  ['about', 'About', { hidden: true, single: true, script: 'apps/about' }],
  ['assistant', 'Assistant', { pinned: true, single: true, aliases: ['ai', 'ask', 'agent', 'llm'], ctl: ['ask'], script: 'apps/assistant' }],
  ['mail', 'Mail', { pinned: true, script: 'apps/mail' }],
  ['mail-message', 'Message', { hidden: true, script: 'apps/mail' }],
  ['mail-compose', 'New message', { hidden: true, script: 'apps/mail' }],
  ['models', 'Models', { script: 'apps/models' }],
  ['chat', 'Chat', { pinned: true, ctl: ['ask'], script: 'apps/chat' }],
  ['setup', 'Setup', { hidden: true, single: true, script: 'apps/setup' }],
  ['audit', 'Audit', { script: 'apps/audit' }],
  ['tools', 'Tools', { script: 'apps/tools' }],
  ['products', 'Products', { script: 'apps/products' }],
];

// Runs in the page before its scripts: waits for core/os to make OS, then registers the
// stand-ins in their order, each real app's place kept for it.
function inPage(order, known) {
  let os;
  Object.defineProperty(window, 'OS', {
    configurable: true,
    get: () => os,
    set(value) {
      os = value;
      Object.defineProperty(window, 'OS', { value, writable: true, configurable: true });
      window.appCalls = [];
      const ICON = { terminal: 'terminal', settings: 'settings', monitor: 'monitor', about: 'about' };
      const register = value.registerApp;
      const standIn = ([id, title, flags]) => {
        const def = {
          id,
          title: { en: title, es: title },
          pinned: !!flags.pinned,
          single: !!flags.single,
          hidden: !!flags.hidden,
          aliases: flags.aliases || [],
          open(win) {
            win.body.appendChild(value.h('p.stand-in', { text: title + ' stands in here.' }));
            const ctl = {};
            for (const call of flags.ctl || []) ctl[call] = (...args) => window.appCalls.push([id, win.id, call, ...args]);
            if (ctl.read) {
              let screen = '';
              const [type, read] = [ctl.type, ctl.read];
              ctl.type = (text) => { type(text); screen += String(text).replace(/\r/g, '\n'); };
              ctl.read = (n) => { read(n); return screen.replace(/\s+$/, '').split('\n').slice(-n).join('\n'); };
            }
            return ctl;
          },
        };
        // Icons are drawn by a later script; the shell reads them when it draws.
        Object.defineProperty(def, 'icon', {
          enumerable: true,
          get: () => (ICON[id] ? value.icons[ICON[id]] : value.pix(['######', '#oooo#', '#o..x#', '#oooo#', '######'])),
        });
        register(def);
      };
      const real = new Set(order.filter((o) => o.real).map((o) => o.app[0]));
      let next = 0;
      const flush = () => {
        for (; next < order.length && !order[next].real; next++) standIn(order[next].app);
      };
      value.registerApp = (def) => {
        const id = def && def.id;
        if (document.readyState === 'loading' && known.includes(id) && !real.has(id)) return def;
        const result = register(def);
        if (next < order.length && order[next].real && order[next].app[0] === id) {
          next++;
          flush();
        }
        return result;
      };
      flush();
    },
  });
}

// only: the ids that stand in (all by default); real: ids the document registers itself.
function standInApps({ only, real = [] } = {}) {
  for (const id of real) {
    const app = APPS.find(([a]) => a === id);
    if (!app) throw new Error(`no app ${id}`);
    if (!SCRIPTS.includes(app[2].script)) throw new Error(`${app[2].script} is not in the document yet`);
  }
  const order = APPS
    .filter(([id]) => real.includes(id) || (!only || only.includes(id)))
    .map((app) => ({ app, real: real.includes(app[0]) }));
  return `(${inPage})(${JSON.stringify(order)}, ${JSON.stringify(APPS.map(([id]) => id))});`;
}

// The document's own apps dropped and nothing in their place, for tests that bring
// their own.
function withoutApps() {
  return standInApps({ only: [] });
}

module.exports = { standInApps, withoutApps, APPS };

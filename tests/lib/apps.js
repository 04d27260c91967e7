'use strict';
// Stand-ins for the desktop's apps, registered in the page before the start-up script
// runs, so dock, launcher, desktop icons and start-up keys meet the registry they will
// meet with the real apps: the same ids, titles, flags and order. Each stand-in fills
// its window with one line and a controller that logs its calls in window.appCalls.
// The Terminal stand-in also keeps what was typed into it, and its `read` gives back the
// last lines of that, as a real Terminal echoes what is typed.
//
//   browser.openFile({ init: standInApps() })
//   browser.openFile({ init: standInApps({ only: ['terminal', 'chat'] }) })

// id, English title, flags: pinned, single, hidden; controller calls it offers.
const APPS = [
  ['terminal', 'Terminal', { pinned: true, aliases: ['term', 'shell', 'sh'], ctl: ['run', 'type', 'read'] }],
  ['files', 'Files', { pinned: true, aliases: ['finder'], ctl: ['go'] }],
  ['workbench', 'Workbench', { pinned: true, aliases: ['code', 'ide'], ctl: ['openFile'] }],
  ['settings', 'Settings', { pinned: true, single: true, aliases: ['prefs', 'preferences'], ctl: ['show'] }],
  ['monitor', 'System Monitor', { pinned: true, single: true, aliases: ['top'] }],
  ['about', 'About', { hidden: true, single: true }],
  ['assistant', 'Assistant', { pinned: true }],
  ['mail', 'Mail', { pinned: true }],
  ['mail-message', 'Message', { hidden: true }],
  ['mail-compose', 'New message', { hidden: true }],
  ['models', 'Models', {}],
  ['chat', 'Chat', { pinned: true, ctl: ['ask'] }],
  ['setup', 'Setup', { hidden: true, single: true }],
  ['audit', 'Audit', {}],
  ['tools', 'Tools', {}],
  ['products', 'Products', {}],
];

// Runs in the page before its scripts: waits for core/os to make OS, then registers.
function inPage(apps) {
  let os;
  Object.defineProperty(window, 'OS', {
    configurable: true,
    get: () => os,
    set(value) {
      os = value;
      Object.defineProperty(window, 'OS', { value, writable: true, configurable: true });
      window.appCalls = [];
      const ICON = { terminal: 'terminal', settings: 'settings', monitor: 'monitor', about: 'about' };
      for (const [id, title, flags] of apps) {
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
        value.registerApp(def);
      }
    },
  });
}

function standInApps({ only } = {}) {
  const apps = only ? APPS.filter(([id]) => only.includes(id)) : APPS;
  return `(${inPage})(${JSON.stringify(apps)});`;
}

module.exports = { standInApps, APPS };

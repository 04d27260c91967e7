'use strict';
// Stand-ins for the desktop's apps, so dock, launcher, desktop icons and start-up keys
// meet the registry they will meet with the real apps. Each stand-in is made from the
// document's own registration of its app as that runs: the same id, titles, flags,
// aliases and icon, in the document's order, and the app's script keeps it as its own
// (Tools and Products show themselves once a helper lists some). Its window holds one
// line, and its controller logs its calls in window.appCalls.
// An app asked for as real registers itself; one neither real nor standing in is left
// out. An id asked for that the document never registers is reported as a page error.
// The Terminal stand-in also keeps what was typed into it, and its `read` gives back the
// last lines of that, as a real Terminal echoes what is typed.
//
//   browser.openFile({ init: standInApps() })                          every app stands in
//   browser.openFile({ init: standInApps({ only: ['terminal', 'chat'] }) })   just these
//   browser.openFile({ init: standInApps({ real: ['files'] }) })   the real Files, in its place
//   browser.openFile({ init: withoutApps() })                        an empty registry

// The controller calls each stand-in offers.
const CALLS = {
  terminal: ['run', 'type', 'read'],
  files: ['go'],
  workbench: ['openFile'],
  settings: ['show'],
  assistant: ['ask'],
  chat: ['ask'],
};

// Runs in the page before its scripts: waits for core/os to make OS, then takes each
// registration the document makes while it loads.
function inPage({ only, real }, calls) {
  let os;
  Object.defineProperty(window, 'OS', {
    configurable: true,
    get: () => os,
    set(value) {
      os = value;
      Object.defineProperty(window, 'OS', { value, writable: true, configurable: true });
      window.appCalls = [];
      const register = value.registerApp;
      const standIn = (def) => {
        const title = typeof def.title === 'string' ? def.title : def.title.en;
        return register({
          id: def.id,
          title: def.title,
          pinned: !!def.pinned,
          single: !!def.single,
          hidden: !!def.hidden,
          aliases: def.aliases || [],
          icon: def.icon,
          open(win) {
            win.body.appendChild(value.h('p.stand-in', { text: title + ' stands in here.' }));
            const ctl = {};
            for (const call of calls[def.id] || []) ctl[call] = (...args) => window.appCalls.push([def.id, win.id, call, ...args]);
            if (ctl.read) {
              let screen = '';
              const [type, read] = [ctl.type, ctl.read];
              ctl.type = (text) => { type(text); screen += String(text).replace(/\r/g, '\n'); };
              ctl.read = (n) => { read(n); return screen.replace(/\s+$/, '').split('\n').slice(-n).join('\n'); };
            }
            return ctl;
          },
        });
      };
      const seen = new Set();
      value.registerApp = (def) => {
        if (document.readyState !== 'loading' || !def) return register(def);
        seen.add(def.id);
        if (real.includes(def.id)) return register(def);
        if (!only || only.includes(def.id)) return standIn(def);
        return def;
      };
      document.addEventListener('DOMContentLoaded', () => {
        for (const id of [...real, ...(only || [])]) if (!seen.has(id)) console.error(`stand-in apps: the document registers no app ${id}`);
      });
    },
  });
}

// only: the ids that stand in (all by default); real: ids the document registers itself.
function standInApps({ only, real = [] } = {}) {
  return `(${inPage})(${JSON.stringify({ only, real })}, ${JSON.stringify(CALLS)});`;
}

// The document's own apps dropped and nothing in their place, for tests that bring
// their own.
function withoutApps() {
  return standInApps({ only: [] });
}

module.exports = { standInApps, withoutApps };

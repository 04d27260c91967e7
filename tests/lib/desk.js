'use strict';
// Opening the desktop for page tests: the stand-in apps registered, the boot screen
// skipped unless asked for, the clock stopped so every timed step is run by the test,
// and style transitions off (they run on the wall clock, not the test's).
const { standInApps } = require('./apps');

const NO_TRANSITIONS = '*, *::before, *::after { transition: none !important; }';

// Options: helper (open the page it serves, else the browser-only build), hash (default
// "boot=0"), apps (true, false or the options of standInApps), and those of browser.open.
async function openDesk(browser, { helper, hash = 'boot=0', apps = true, ...opts } = {}) {
  const init = apps ? standInApps(apps === true ? {} : apps) : undefined;
  const options = { clock: { time: 0 }, hash, init, ...opts };
  const s = helper ? await browser.openHelper(helper, options) : await browser.openFile(options);
  try {
    await s.stopClock();
    await s.evaluate((css) => document.head.appendChild(OS.h('style', { text: css })), NO_TRANSITIONS);
  } catch (e) {
    await s.context.close().catch(() => {});
    throw e;
  }
  return s;
}

// Runs fn on a desktop and closes it (the close fails the test on page errors).
async function withDesk(browser, opts, fn) {
  const s = await openDesk(browser, opts);
  try {
    return await fn(s);
  } finally {
    await s.close();
  }
}

// Waits (in real time, with room for a loaded machine) until fn in the page gives a
// truthy value, for answers from the helper that arrive whatever the page's clock says;
// answers that value. With tick, the page's clock is also moved on that many ms before
// each look, for work the page does on its own timers meanwhile (the terminal emulator
// parses and draws on them).
async function until(s, fn, arg, { timeout = 20000, what = String(fn), tick = 0 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (tick) await s.clock.runFor(tick);
    const v = await s.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Whether the first element matching selector shows needle where a person can see it
// without scrolling: every box of that text lies inside the element's own visible box
// (not cut, not below its fold) and inside the window. False when the text is not there.
function textInView(s, selector, needle) {
  return s.evaluate(([selector, needle]) => {
    const el = document.querySelector(selector);
    if (!el) return false;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(needle);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + needle.length);
      const box = el.getBoundingClientRect();
      const inside = (r) => r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom &&
        r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      return rects.length > 0 && rects.every(inside);
    }
    return false;
  }, [selector, needle]);
}

// The apps of the windows a person sees, in the order they opened: not minimised or
// closing, drawn (not transparent or hidden) and wholly inside the page.
const shownWindows = (s) => s.evaluate(() => OS.wm.list().filter((w) => {
  if (w.state === 'min' || w.closing) return false;
  const r = w.el.getBoundingClientRect();
  return w.el.checkVisibility({ opacityProperty: true, visibilityProperty: true })
    && r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
}).map((w) => w.app.id));

// Chromium reports every refused request on the console. Where refusals are the subject
// (a wrong code, 401 after unpair-all, 403 outside home, a stopped helper) those lines are
// expected: from the call on, lines for the statuses or network errors named (and only
// those) are not counted as page problems. Calls add up.
function expectRefusals(s, ...what) {
  s.expectedRefusals = [...(s.expectedRefusals || []), ...what];
  const expected = (p) => s.expectedRefusals.some((w) => p.includes(`Failed to load resource: ${typeof w === 'number' ? `the server responded with a status of ${w} ` : w}`));
  const kept = s.problems.filter((p) => !expected(p));
  const push = kept.push.bind(kept);
  kept.push = (...items) => push(...items.filter((p) => !expected(p)));
  s.problems = kept;
}

// For a test file: a browser and a helper paired once, whose shell is plain sh (its
// prompt "$ ", or "# " for root, whatever the machine's own shell set-up), made before
// the file's tests and stopped after them. Answers { browser, helper, token }, filled in
// by the time the tests run; ready(rig) runs after the pairing (to fill the home folder).
function pairedRig(ready) {
  const { before, after } = require('node:test');
  const { launch } = require('./browser');
  const { startHelper } = require('./helper');
  const rig = {};
  before(async () => {
    rig.browser = await launch();
    rig.helper = await startHelper({ env: { SHELL: '/bin/sh' } });
    rig.token = await rig.helper.pair();
    if (ready) await ready(rig);
  });
  after(async () => {
    if (rig.browser) await rig.browser.close();
    if (rig.helper) await rig.helper.stop();
  });
  return rig;
}

// Holds the page's pairing request until the test calls window.letPair() (or fails it with
// window.failPair()), so a window can be opened while the address is still pairing.
const HOLD_PAIRING = `(() => {
  const fetch = window.fetch;
  window.fetch = function (url, opts) {
    if (String(url) !== '/v1/pair') return fetch.apply(this, arguments);
    return new Promise((resolve, reject) => {
      window.letPair = () => resolve(fetch.call(window, url, opts));
      window.failPair = () => reject(new TypeError('held back'));
    });
  };
})();`;

// The name the browser gives the first element matching selector, as assistive
// technology reads it ('' for none).
async function accessibleName(s, selector) {
  const cdp = await s.context.newCDPSession(s.page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const [node] = (await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false })).nodes;
    return node && node.name ? String(node.name.value) : '';
  } finally {
    await cdp.detach();
  }
}

module.exports = { openDesk, withDesk, until, textInView, accessibleName, expectRefusals, pairedRig, shownWindows, HOLD_PAIRING };

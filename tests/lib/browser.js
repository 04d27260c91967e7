'use strict';
// Drives Debian's Chromium through playwright-core for page tests.
//
//   const { launch } = require('../lib/browser');
//   let browser;
//   before(async () => { browser = await launch(); });
//   after(() => browser.close());
//   test('...', async () => {
//     const s = await browser.openHelper(helper, { clock: { time: 0 } });
//     ... s.page ...
//     await s.close();  // throws when the page had an uncaught error, a console error
//   });                 // or a content security policy violation
//
// Every page runs in a fresh context: its own storage, nothing shared between tests.
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { tempDir } = require('./helper');

const ROOT = path.resolve(__dirname, '..', '..');
const CHROMIUM = process.env.QUOR_CHROMIUM || '/usr/bin/chromium';
const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The two documents the build writes.
const PAGE_DIR = process.env.QUOR_PAGE_DIR || path.join(ROOT, 'build', 'page');
const HELPER_DOC = path.join(PAGE_DIR, 'corvane-os.html');
const BROWSER_DOC = path.join(PAGE_DIR, 'corvane-os-browser.html');

// Runs in the page before its own scripts: violations of the content security policy
// become console errors, which fail the test.
const WATCH_CSP = `document.addEventListener('securitypolicyviolation', (e) => {
  console.error('CSP violation: ' + e.violatedDirective + ' blocked ' + (e.blockedURI || 'inline'));
}, true);`;

// Stored settings for the page, written before its scripts read them (keys without
// the "quor." prefix; values as JSON). Written once per tab, so a reload keeps what the
// page stored itself.
function seedScript(storage) {
  return `(() => {
    try {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      const seed = ${JSON.stringify(storage)};
      for (const k of Object.keys(seed)) localStorage.setItem('quor.' + k, JSON.stringify(seed[k]));
    } catch (e) { /* storage refused: the page runs on its defaults */ }
  })();`;
}

class Session {
  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.problems = [];
    this.requests = [];
    this.inFlight = new Set();
    page.on('pageerror', (e) => this.problems.push(`uncaught: ${e.stack || e.message}`));
    page.on('console', (m) => {
      // A failed load names only its error; its address says which request it was.
      const at = m.location() && m.location().url;
      if (m.type() === 'error') this.problems.push(`console error: ${m.text()}${at && /^Failed to load resource/.test(m.text()) ? ` (${at})` : ''}`);
    });
    page.on('crash', () => this.problems.push('page crashed'));
    context.on('request', (r) => {
      this.requests.push(r.url());
      this.inFlight.add(r);
    });
    // Once an answer has begun, the request is not sent again (and a body the page leaves
    // unread never finishes).
    context.on('response', (r) => this.inFlight.delete(r.request()));
    context.on('requestfailed', (r) => this.inFlight.delete(r));
  }

  // Waits (in real time, with room for a loaded machine) until every request the browser
  // has reported so far has had its answer begin or failed, but those kept(url) holds
  // open (event streams). A server stopped while it still owes an answer leaves Chromium
  // to send the request again on a fresh connection, which is then refused.
  async settled(kept = () => false, timeout = 20000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const open = [...this.inFlight].filter((r) => !kept(r.url()));
      if (!open.length) return;
      if (Date.now() > deadline) throw new Error(`requests still open: ${open.map((r) => r.url()).join(', ')}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  get clock() {
    return this.page.clock;
  }

  // Stops the installed clock, which runs in real time until then; from here on time
  // moves only when the test runs it forward. On a busy machine the moment asked for may
  // pass before the stop arrives, so it tries again a little later.
  async stopClock() {
    for (let ahead = 100; ; ahead *= 2) {
      const now = await this.page.evaluate(() => Date.now());
      try {
        await this.page.clock.pauseAt(now + ahead);
        return;
      } catch (e) {
        if (!/to the past/.test(e.message) || ahead > 10000) throw e;
      }
    }
  }

  // Chromium reports every refused request on the console. Where refusals are the
  // subject of a test, those lines (and only those: statuses given as numbers, or other
  // words such as 'net::ERR_CONNECTION_REFUSED') are from now on not page problems.
  expectRefusals(...what) {
    const expected = (p) => what.some((w) => p.includes(`Failed to load resource: ${typeof w === 'number' ? `the server responded with a status of ${w} ` : w}`));
    const kept = this.problems.filter((p) => !expected(p));
    const push = kept.push.bind(kept);
    kept.push = (...items) => push(...items.filter((p) => !expected(p)));
    this.problems = kept;
  }

  // Throws when the page reported anything.
  assertClean() {
    if (this.problems.length) throw new Error(`the page reported:\n  ${this.problems.join('\n  ')}`);
  }

  async close() {
    await this.context.close();
    this.assertClean();
  }
}

class Browser {
  constructor(browser) {
    this.browser = browser;
  }

  // Opens an address in a fresh context and waits for its load event. Options:
  //   clock    install Playwright's clock first (an object for clock.install, or true)
  //   storage  settings to store before the page's scripts run
  //   viewport { width, height } (1280 by 800 by default)
  //   hash     a fragment to add, without "#"
  //   init     a function (or script text) to run in the page before its own scripts
  async open(url, { clock, storage, viewport = { width: 1280, height: 800 }, hash, init } = {}) {
    const context = await this.browser.newContext({ viewport, serviceWorkers: 'block' });
    const page = await context.newPage();
    const session = new Session(context, page);
    try {
      await context.addInitScript(WATCH_CSP);
      if (storage) await context.addInitScript(seedScript(storage));
      if (init) await context.addInitScript(init);
      if (clock) await context.clock.install(clock === true ? {} : clock);
      await page.goto(hash ? `${url}#${hash}` : url, { waitUntil: 'load' });
    } catch (e) {
      await context.close().catch(() => {});
      throw e;
    }
    return session;
  }

  // The page as the helper serves it.
  openHelper(helper, opts) {
    return this.open(`${helper.url}/`, opts);
  }

  // The browser-only build, opened from disk.
  openFile(opts, file = BROWSER_DOC) {
    return this.open(pathToFileURL(file).href, opts);
  }

  // Runs fn on the browser-only build and closes it (the close fails on page errors).
  async withFile(fn, opts) {
    const s = await this.openFile(opts);
    try {
      return await fn(s);
    } finally {
      await s.close();
    }
  }

  close() {
    return this.browser.close();
  }
}

async function launch() {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`no Chromium at ${CHROMIUM}; run make install`);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    env: { ...process.env, HOME: tempDir('quor-chromium-') },
  });
  return new Browser(browser);
}

module.exports = { launch, HELPER_DOC, BROWSER_DOC, PAGE_DIR };

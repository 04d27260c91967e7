'use strict';
// Opening apps from the launcher, on the page the helper serves, paired: for every app in
// the launcher's grid and for an app whose window stays empty, in the same run,
//   - the click's handlers: from the click reaching the page to its last handler;
//   - click to painted: until the frame after the click has been drawn;
//   - for the Terminal also until its emulator's screen is in that window and drawn.
// The first opening of each app is reported apart (code and styles met for the first
// time); the medians are over the later ones. Aim: every handler under one frame (16 ms),
// the Terminal's within twice the median app's.
// Settings: ROUNDS (9), WIDTH and HEIGHT of the screen (1440 × 900).
const { startHelper } = require('../tests/lib/helper');
const { launch } = require('../tests/lib/browser');

const ROUNDS = Number(process.env.ROUNDS || 9);
const VIEWPORT = { width: Number(process.env.WIDTH || 1440), height: Number(process.env.HEIGHT || 900) };
const EMPTY = 'bench-empty';
const FRAME = 16;

// In the page: every click's handler time and the time to the frame after it, and when a
// Terminal's emulator screen was first drawn after the click. The frame is asked for
// before any handler runs, so its mark comes before work the handlers put off until
// after that frame.
const WATCH_CLICKS = `(() => {
  window.clicks = [];
  let rec = null;
  // A task queued from a frame's callback runs once that frame has been drawn.
  const drawn = (then) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = then;
    ch.port2.postMessage(0);
  };
  const painted = (then) => requestAnimationFrame(() => drawn(then));
  addEventListener('click', () => {
    const r = rec = { start: performance.now() };
    painted(() => { r.painted = performance.now() - r.start; });
  }, true);
  addEventListener('click', () => {
    const r = rec;
    r.handler = performance.now() - r.start;
    window.clicks.push(r);
    const look = () => {
      if (document.querySelector('.win[data-app="terminal"] .xterm-screen')) drawn(() => { r.content = performance.now() - r.start; });
      else if (performance.now() - r.start < 5000) requestAnimationFrame(look);
    };
    if (window.OS && OS.wm.byApp('terminal').length) look();
  }, false);
})();`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => (x === undefined ? '   -  ' : `${x.toFixed(1).padStart(6)}`);
const sleep = (t) => new Promise((r) => setTimeout(r, t));

async function openOnce(s, id) {
  await s.page.click('.dock-launch');
  await s.page.waitForSelector('#launcher.is-open');
  const before = await s.evaluate(() => window.clicks.length);
  await s.evaluate((app) => {
    // The launcher's cells carry no id: mark the one to click.
    const cell = [...document.querySelectorAll('.launch-app')].find((b) => b.textContent === OS.appTitle(OS.app(app)));
    cell.setAttribute('data-bench', app);
  }, id);
  await s.page.click(`.launch-app[data-bench="${id}"]`);
  const rec = await s.page.waitForFunction(([n, app]) => {
    const r = window.clicks[n];
    return r && r.painted !== undefined && (app !== 'terminal' || r.content !== undefined) ? r : null;
  }, [before, id], { timeout: 10000 }).then((h) => h.jsonValue());
  await sleep(id === 'terminal' ? 300 : 100);
  await s.evaluate(() => OS.wm.closeAll());
  await sleep(200);
  return rec;
}

(async () => {
  const helper = await startHelper({ env: { SHELL: '/bin/sh' } });
  const token = await helper.pair();
  const browser = await launch();
  const s = await browser.openHelper(helper, {
    hash: 'boot=0', viewport: VIEWPORT, init: WATCH_CLICKS,
    storage: { helperToken: token, booted: true, setupDone: true },
  });
  try {
    await s.page.waitForFunction(() => OS.host && OS.host.real);
    await s.evaluate((id) => OS.registerApp({ id, title: 'Empty', open() {} }), EMPTY);
    const apps = await s.evaluate(() => OS.apps().map((a) => a.id));
    const runs = Object.fromEntries(apps.map((id) => [id, []]));
    // Rounds go through every app in turn, so that none always meets a warm page.
    for (let r = 0; r <= ROUNDS; r++) {
      for (const id of apps) runs[id].push(await openOnce(s, id));
    }
    const rows = apps.map((id) => {
      const [first, ...rest] = runs[id];
      return {
        id,
        first,
        handler: median(rest.map((x) => x.handler)),
        painted: median(rest.map((x) => x.painted)),
        content: id === 'terminal' ? median(rest.map((x) => x.content)) : undefined,
      };
    });
    const empty = rows.find((r) => r.id === EMPTY);
    const appRows = rows.filter((r) => r.id !== EMPTY);
    const appMedian = median(appRows.map((r) => r.handler));
    console.log(`opening each app from the launcher at ${VIEWPORT.width}×${VIEWPORT.height}, median of ${ROUNDS} (first opening apart), ms:`);
    console.log('  app          handler  painted  emulator   first: handler  painted   handler / empty');
    for (const r of rows) {
      console.log(`  ${r.id.padEnd(12)} ${ms(r.handler)}   ${ms(r.painted)}   ${ms(r.content)}          ${ms(r.first.handler)}   ${ms(r.first.painted)}   ${(r.handler / empty.handler).toFixed(2).padStart(6)}`);
    }
    const slow = appRows.filter((r) => r.handler >= FRAME).map((r) => r.id);
    const term = appRows.find((r) => r.id === 'terminal');
    console.log(`  median app handler ${appMedian.toFixed(1)} ms, empty window ${empty.handler.toFixed(1)} ms: ratio ${(appMedian / empty.handler).toFixed(2)}`);
    console.log(`  every handler under ${FRAME} ms: ${slow.length ? 'no (' + slow.join(', ') + ')' : 'yes'}`);
    if (term) {
      console.log(`  Terminal handler / median app handler: ${(term.handler / appMedian).toFixed(2)} (aim 2 or less)`);
      console.log(`  Terminal emulator drawn ${term.content.toFixed(1)} ms after the click, ${(term.content - term.painted).toFixed(1)} ms after its window`);
    }
  } finally {
    await s.close().catch((e) => console.error(e.message));
    await browser.close();
    await helper.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });

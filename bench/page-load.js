'use strict';
// The desktop document's size and the time from navigation to the load event in
// headless Chromium, served by the helper and opened from disk. Median of 15 loads,
// each in a fresh context (no cache: the helper answers no-store anyway).
const fs = require('node:fs');
const { startHelper } = require('../tests/lib/helper');
const { launch, HELPER_DOC, BROWSER_DOC } = require('../tests/lib/browser');

const RUNS = 15;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function measure(open) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const s = await open();
    const t = await s.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      return { load: nav.loadEventStart, dcl: nav.domContentLoadedEventStart, response: nav.responseEnd };
    });
    times.push(t);
    await s.close();
  }
  return {
    load: median(times.map((t) => t.load)),
    dcl: median(times.map((t) => t.dcl)),
    response: median(times.map((t) => t.response)),
  };
}

(async () => {
  const helper = await startHelper();
  const browser = await launch();
  try {
    console.log(`document (helper build): ${fs.statSync(HELPER_DOC).size} bytes`);
    console.log(`document (browser-only): ${fs.statSync(BROWSER_DOC).size} bytes`);
    await measure(() => browser.openHelper(helper)); // warm the browser once
    for (const [label, open] of [['served by the helper', () => browser.openHelper(helper)], ['opened from disk', () => browser.openFile()]]) {
      const m = await measure(open);
      console.log(`${label}: navigation to load ${m.load.toFixed(1)} ms (response end ${m.response.toFixed(1)} ms, DOMContentLoaded ${m.dcl.toFixed(1)} ms), median of ${RUNS}`);
    }
  } finally {
    await browser.close();
    await helper.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });

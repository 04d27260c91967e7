'use strict';
// Terminal output through the whole page: `cat` of a large file in the desktop's
// Terminal, until xterm.js in headless Chromium has taken in every byte, against the
// same `cat` through the helper's WebSocket to a client that only counts bytes.
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../tests/lib/helper');
const { launch } = require('../tests/lib/browser');
const { catThroughHelper } = require('./lib/pty');
const { standInApps } = require('../tests/lib/apps');

const SIZE = Number(process.env.SIZE_MIB || 32) * 1048576;
const ROUNDS = Number(process.env.ROUNDS || 3);

// Every emulator the page makes counts the bytes it has parsed, in window.parsed.
const COUNT_PARSED = `(() => {
  let T;
  window.parsed = 0;
  Object.defineProperty(window, 'Terminal', {
    configurable: true,
    get: () => T,
    set(v) {
      T = class extends v {
        write(data, done) {
          const n = data.length;
          super.write(data, () => { window.parsed += n; if (done) done(); });
        }
      };
    },
  });
})();`;

async function throughPage(browser, helper, token, file) {
  const s = await browser.openHelper(helper, {
    hash: 'boot=0&open=terminal',
    init: standInApps({ real: ['terminal'] }) + COUNT_PARSED,
    storage: { helperToken: token, booted: true, setupDone: true },
  });
  try {
    const prompt = () => s.evaluate(() => {
      const win = OS.wm.byApp('terminal')[0];
      return !!win && typeof win.ctl.read === 'function' && /[#$]$/.test(win.ctl.read(3));
    });
    for (let i = 0; i < 1000 && !(await prompt()); i++) await new Promise((r) => setTimeout(r, 20));
    await s.evaluate(() => OS.wm.byApp('terminal')[0].ctl.type('stty -opost -echo; clear\r'));
    await new Promise((r) => setTimeout(r, 300));
    const rate = await s.evaluate(async ([file, size]) => {
      const term = OS.wm.byApp('terminal')[0].ctl;
      const before = window.parsed;
      const start = performance.now();
      term.type(`cat ${file}\r`);
      await new Promise((resolve) => {
        const look = () => (window.parsed - before >= size ? resolve() : setTimeout(look, 5));
        look();
      });
      return size / ((performance.now() - start) / 1000);
    }, [file, SIZE]);
    return rate;
  } finally {
    await s.close();
  }
}

(async () => {
  const helper = await startHelper({ env: { SHELL: '/bin/sh' } });
  const token = await helper.pair();
  const browser = await launch();
  const file = path.join(helper.dir, 'big.bin');
  const block = Buffer.alloc(1048576);
  for (let i = 0; i < block.length; i++) block[i] = i % 100 === 99 ? 10 : 32 + (i * 7) % 95; // lines of 99
  const fd = fs.openSync(file, 'w');
  for (let i = 0; i < SIZE / block.length; i++) fs.writeSync(fd, block);
  fs.closeSync(fd);
  try {
    let ws = 0;
    let page = 0;
    for (let r = 0; r < ROUNDS; r++) {
      ws = Math.max(ws, (await catThroughHelper(helper, file, SIZE)).rate);
      page = Math.max(page, await throughPage(browser, helper, token, file));
    }
    const mb = (x) => `${(x / 1048576).toFixed(1)} MiB/s`;
    console.log(`cat of ${SIZE / 1048576} MiB in lines of 99 characters, best of ${ROUNDS}:`);
    console.log(`  the helper's WebSocket alone:      ${mb(ws)}`);
    console.log(`  drawn by xterm.js in the Terminal: ${mb(page)}`);
    console.log(`  ratio (page / WebSocket): ${(page / ws).toFixed(2)}`);
  } finally {
    await browser.close();
    await helper.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });

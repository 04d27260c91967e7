'use strict';
// Typing latency in the desktop's code editor on a 400 KB JavaScript file (coloured: it
// is under the colouring limit), from the key press to the frame that shows it, in
// headless Chromium; beside it the same keys in a plain textarea holding the same text,
// the browser's own editing with nothing drawn on top. Median and 95th percentile.
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../tests/lib/browser');

const KEYS = Number(process.env.KEYS || 60);
const SIZE = 400 * 1000;

// Plausible code, repeated to the size.
function source() {
  const own = fs.readFileSync(path.join(__dirname, '..', 'page', 'core', 'editor', 'keys.js'), 'utf8');
  let text = '';
  while (text.length < SIZE) text += own;
  return text.slice(0, SIZE);
}

// In the page: every key press notes its time, and the first task after the next frame
// (rendering runs after the frame callbacks, so after the editor's own draw) ends it.
function setUp([kind, text]) {
  const box = document.body.appendChild(OS.h('div', { style: { position: 'fixed', left: '0', top: '0', width: '1000px', height: '700px', zIndex: '9000' } }));
  let ta;
  if (kind === 'editor') {
    ta = OS.editor(box, { text, lang: 'js' }).textarea;
  } else {
    ta = box.appendChild(OS.h('textarea', { style: { width: '100%', height: '100%', font: '13px/20px monospace', whiteSpace: 'pre' } }));
    ta.value = text;
  }
  window.latencies = [];
  ta.addEventListener('keydown', (e) => {
    const t0 = e.timeStamp;
    requestAnimationFrame(() => setTimeout(() => window.latencies.push(performance.now() - t0), 0));
  });
  ta.focus();
  const middle = text.indexOf('\n', text.length / 2) + 1;
  ta.setSelectionRange(middle, middle);
}

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)] };
}

async function run(browser, kind, text) {
  const s = await browser.openFile({ hash: 'boot=0' });
  try {
    await s.evaluate(setUp, [kind, text]);
    await new Promise((r) => setTimeout(r, 500));
    for (let i = 0; i < KEYS; i++) {
      await s.page.keyboard.press(i % 10 === 9 ? 'Enter' : 'KeyA');
      await s.page.evaluate((n) => new Promise((r) => {
        const look = () => (window.latencies.length > n ? r() : setTimeout(look, 1));
        look();
      }), i);
    }
    return stats(await s.evaluate(() => window.latencies));
  } finally {
    await s.close();
  }
}

(async () => {
  const browser = await launch();
  try {
    const text = source();
    await run(browser, 'textarea', text); // warm up
    const plain = await run(browser, 'textarea', text);
    const editor = await run(browser, 'editor', text);
    const ms = (x) => `${x.toFixed(1)} ms`;
    console.log(`typing ${KEYS} keys in the middle of a ${SIZE / 1000} KB JavaScript file, key press to drawn frame:`);
    console.log(`  plain textarea:        median ${ms(plain.median)}, p95 ${ms(plain.p95)}`);
    console.log(`  the editor, coloured:  median ${ms(editor.median)}, p95 ${ms(editor.p95)}`);
    console.log(`  ratio (editor / textarea): median ${(editor.median / plain.median).toFixed(2)}, p95 ${(editor.p95 / plain.p95).toFixed(2)}`);
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });

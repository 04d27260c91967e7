'use strict';
// A long streamed answer (PIECES pieces) in the Chat app: the time from its first piece
// to its last in the page (drawn at most once a frame), against the same answer read
// straight from the helper's stream by Node, same helper and fake runtime, same run.
const path = require('node:path');
const { launch } = require('../tests/lib/browser');
const { startHelper } = require('../tests/lib/helper');
const { startModelRuntime, chatLines } = require('../tests/peers/model-runtime');
const { standInApps } = require('../tests/lib/apps');
const { timeStream, median } = require('./lib/stream');

const PIECES = Number(process.env.PIECES || 10000);
const ROUNDS = Number(process.env.ROUNDS || 3);

(async () => {
  const rt = await startModelRuntime({ models: [{ name: 'qwen3:4b' }] });
  const words = Array.from({ length: PIECES }, (_, i) => `word${i} `);
  rt.answer('/api/chat', { lines: chatLines(words, { model: 'qwen3:4b' }).map((l) => JSON.stringify(l)) });
  const helper = await startHelper({ env: { QUOR_OLLAMA: rt.url } });
  const token = await helper.pair();
  const browser = await launch();
  try {
    const s = await browser.openHelper(helper, {
      hash: 'boot=0',
      init: standInApps({ real: ['chat'] }),
      storage: { booted: true, bootEveryStart: false, setupDone: true, helperToken: token },
    });
    await s.page.waitForFunction(() => window.OS && OS.helper.paired);
    await s.evaluate(() => OS.wm.open('chat'));
    await s.page.waitForSelector('.as-try');
    const direct = [];
    const page = [];
    for (let i = 0; i < ROUNDS; i++) {
      direct.push((await timeStream(helper.port, '/v1/ai/chat', { model: 'ollama:qwen3:4b', messages: [{ role: 'user', content: 'talk' }] },
        { Authorization: `Bearer ${token}` })).spanMs);
      page.push(await s.evaluate(() => new Promise((resolve) => {
        // Times the app's own stream: its first piece, and the moment the whole answer
        // has been drawn and the window is ready for the next question.
        const chat = OS.ai.chat;
        let first = 0;
        OS.ai.chat = (model, messages, onText) => {
          const run = chat(model, messages, (text, piece) => {
            if (!first) first = performance.now();
            onText(text, piece);
          });
          run.done.then(() => requestAnimationFrame(() => {
            OS.ai.chat = chat;
            resolve(performance.now() - first);
          }));
          return run;
        };
        document.querySelector('.as-in').value = 'talk';
        document.querySelector('.as-send.is-primary').click();
      })));
    }
    await s.close();
    const d = median(direct);
    const p = median(page);
    console.log(`a streamed answer of ${PIECES} pieces, first to last piece, median of ${ROUNDS} (${path.basename(__filename)})`);
    console.log(`  helper stream read by Node ${d.toFixed(0)} ms, in the Chat app (drawn once a frame) ${p.toFixed(0)} ms, ratio ${(p / d).toFixed(2)}`);
  } finally {
    await browser.close();
    await helper.stop();
    await rt.close();
  }
})();

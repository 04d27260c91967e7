'use strict';
// The page's desk module against the real helper, driven by the official MCP client as an
// outside agent would: windows opened, the Terminal typed into and read back, a file opened
// in Workbench, messages shown as text, windows placed beside the Assistant, a second tab
// taking the desk and giving it back, and the stream coming back after a helper restart.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper } = require('../lib/helper');
const { openDesk, until } = require('../lib/desk');
const { makeKey, sdkClient } = require('../lib/mcp');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const NO_BOOT = { booted: true, bootEveryStart: false, setupDone: true };

// A helper with a paired token and a key, the SDK client connected with it.
async function withAgent(fn) {
  const helper = await startHelper();
  let client;
  try {
    await helper.pair();
    const key = await makeKey(helper);
    client = await sdkClient(helper, key);
    return await fn(helper, client, key);
  } finally {
    if (client) await client.close().catch(() => {});
    await helper.stop();
  }
}

// The desktop page, paired through the stored token, with the stand-in apps.
function page(helper, { viewport, apps, storage } = {}) {
  return openDesk(browser, { helper, viewport, apps, storage: { ...NO_BOOT, helperToken: helper.token, ...storage } });
}

async function call(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  return r.isError ? { failed: r.content[0].text } : JSON.parse(r.content[0].text);
}

// Asks check() again until it answers truthy or, with room for a loaded machine, 20 s
// have passed; answers its last answer.
async function eventually(check, timeout = 20000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v || Date.now() > deadline) return v;
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Until the helper sees a desk page (the page connects once its pairing is confirmed).
async function connected(client) {
  if (!await eventually(async () => (await call(client, 'desktop_status')).desktopOpen)) throw new Error('the page never connected its desk');
}

const windows = (s) => s.evaluate(() => OS.wm.list().map((w) => [w.app.id, w.state]));

test('an agent opens apps, types into the Terminal and reads it back, opens a file in Workbench', () => withAgent(async (helper, client) => {
  fs.writeFileSync(path.join(helper.home, 'notes.md'), '# notes\n');
  const s = await page(helper, { apps: { only: ['terminal', 'files', 'workbench', 'settings', 'monitor', 'about'] } });
  try {
    await connected(client);
    assert.deepEqual(await call(client, 'open_app', { app: 'files' }), { opened: 'files' });
    assert.deepEqual(await windows(s), [['files', 'normal']]);
    const status = await call(client, 'desktop_status');
    assert.deepEqual(status.desktop, { language: 'en', theme: 'corvane', windows: [{ app: 'files', focused: true, state: 'normal', title: 'Files' }] });

    // Reading never opens a Terminal; typing does.
    assert.deepEqual(await call(client, 'terminal_read', { lines: 5 }), { failed: 'No Terminal window is open.' });
    assert.deepEqual(await windows(s), [['files', 'normal']]);
    assert.deepEqual(await call(client, 'terminal_type', { text: 'echo desk-check' }), { ran: true, typed: true });
    assert.deepEqual(await call(client, 'terminal_type', { text: 'ls', enter: false }), { ran: false, typed: true });
    assert.deepEqual(await windows(s), [['files', 'normal'], ['terminal', 'normal']]);
    const typed = await s.evaluate(() => window.appCalls.filter((c) => c[2] === 'type').map((c) => c[3]));
    assert.deepEqual(typed, ['echo desk-check\r', 'ls']);
    const read = await call(client, 'terminal_read', { lines: 2 });
    assert.deepEqual(read, { text: 'echo desk-check\nls' });

    // Workbench opens the file by its home form; the agent gets the text too.
    assert.deepEqual(await call(client, 'open_in_workbench', { path: 'notes.md' }), { opened: '~/notes.md', text: '# notes\n' });
    const opened = await s.evaluate(() => window.appCalls.filter((c) => c[2] === 'openFile').map((c) => [c[0], c[3]]));
    assert.deepEqual(opened, [['workbench', '~/notes.md']]);
    assert.equal(await s.evaluate(() => OS.wm.active().app.id), 'workbench');

    // An app this desktop does not have.
    assert.deepEqual(await call(client, 'open_app', { app: 'mail' }), { failed: 'No app called mail' });
    assert.deepEqual(await call(client, 'open_app', { app: 'about' }), { opened: 'about' });
  } finally {
    await s.close();
  }
}));

test('with the real Terminal and Workbench: the line runs in the user\'s shell and is read back, the file opens in a tab', async () => {
  const helper = await startHelper({ env: { SHELL: '/bin/sh' } });
  let client;
  try {
    await helper.pair();
    client = await sdkClient(helper, await makeKey(helper));
    fs.writeFileSync(path.join(helper.home, 'notes.md'), '# notes\n');
    const s = await page(helper, { apps: { real: ['terminal', 'workbench'] } });
    try {
      await connected(client);
      assert.deepEqual(await call(client, 'terminal_type', { text: 'echo desk-$((6*7))' }), { ran: true, typed: true });
      // The emulator draws on the page's timers, so the clock moves on between looks.
      let screen = '';
      // Only the shell makes 42 of the line typed (its prompt may come before or after).
      await eventually(async () => {
        await s.clock.runFor(20);
        screen = (await call(client, 'terminal_read', { lines: 10 })).text || '';
        return /desk-42$/m.test(screen);
      });
      assert.match(screen, /echo desk-\$\(\(6\*7\)\)\n(.*\n)*.*desk-42$/m);

      assert.deepEqual(await call(client, 'open_in_workbench', { path: '~/notes.md' }), { opened: '~/notes.md', text: '# notes\n' });
      await until(s, () => [...document.querySelectorAll('.wb-tab-name')].some((t) => t.textContent === 'notes.md'), undefined, { tick: 20, what: 'the tab' });
      assert.equal(await s.evaluate(() => OS.wm.active().app.id), 'workbench');
    } finally {
      await s.close();
    }
  } finally {
    if (client) await client.close().catch(() => {});
    await helper.stop();
  }
});

test('a line for a Terminal whose shell has ended goes to a new Terminal, not nowhere', async () => {
  const helper = await startHelper({ env: { SHELL: '/bin/sh' } });
  let client;
  try {
    await helper.pair();
    client = await sdkClient(helper, await makeKey(helper));
    const s = await page(helper, { apps: { real: ['terminal'] } });
    try {
      await connected(client);
      const screen = async (want) => {
        let text = '';
        await eventually(async () => {
          await s.clock.runFor(20);
          text = (await call(client, 'terminal_read', { lines: 10 })).text || '';
          return want.test(text);
        });
        return text;
      };
      await call(client, 'terminal_type', { text: 'exit' });
      assert.match(await screen(/\[lost the helper\]$/), /\[the shell ended; close this window or open a new terminal\]/);
      assert.deepEqual(await call(client, 'terminal_type', { text: 'echo again-$((40+2))' }), { ran: true, typed: true });
      assert.match(await screen(/^again-42$/m), /again-42/);
      assert.equal(await s.evaluate(() => OS.wm.byApp('terminal').length), 2);
    } finally {
      await s.close();
    }
  } finally {
    if (client) await client.close().catch(() => {});
    await helper.stop();
  }
});

test('a message is shown as text with its sender for seven seconds, then fades', () => withAgent(async (helper, client) => {
  const s = await page(helper);
  try {
    await connected(client);
    const text = `<img src=x onerror="window.hacked=1"><b>bold</b> ${'x'.repeat(260)}`;
    assert.deepEqual(await call(client, 'show_message', { text }), { shown: true });
    const look = () => s.evaluate(() => [...document.querySelectorAll('.toasts .toast')].map((t) => ({
      from: t.querySelector('.toast-from').textContent,
      text: t.querySelector('.toast-text').textContent,
      elements: t.querySelectorAll('img, b').length,
      going: t.classList.contains('is-going'),
    })));
    assert.deepEqual(await look(), [{ from: 'Claude', text: text.slice(0, 300), elements: 0, going: false }]);
    const box = await s.evaluate(() => {
      const el = document.querySelector('.toasts');
      return { role: el.getAttribute('role'), live: el.getAttribute('aria-live'), parent: el.parentElement === document.body };
    });
    assert.deepEqual(box, { role: 'status', live: 'polite', parent: true });
    await s.clock.runFor(6999);
    assert.equal((await look())[0].going, false);
    await s.clock.runFor(1);
    assert.equal((await look())[0].going, true);
    await s.clock.runFor(400);
    assert.deepEqual(await look(), []);
    assert.equal(await s.evaluate(() => window.hacked), undefined);
  } finally {
    await s.close();
  }
}));

test('windows an agent opens go beside an open Assistant on a wide screen, and stay put on a narrow one', () => withAgent(async (helper, client) => {
  for (const [width, expected] of [[1280, [['assistant', 'snap', 'right'], ['files', 'snap', 'left']]], [700, null]]) {
    const s = await page(helper, { viewport: { width, height: 800 } });
    try {
      await connected(client);
      await s.evaluate(() => OS.wm.open('assistant'));
      const before = await s.evaluate(() => OS.wm.list().map((w) => [w.app.id, w.state]));
      await call(client, 'open_app', { app: 'files' });
      const after = await s.evaluate(() => OS.wm.list().map((w) => [w.app.id, w.state, w.x > 0 ? 'right' : 'left']));
      const front = await s.evaluate(() => OS.wm.active().app.id);
      if (expected) {
        assert.deepEqual(after, expected, `${width}px`);
        assert.equal(front, 'assistant');
      } else {
        assert.deepEqual(after.map(([id, state]) => [id, state]), [...before, ['files', 'max']], `${width}px`);
        assert.equal(front, 'files');
      }
    } finally {
      await s.close();
    }
  }
}));

test('a second tab takes the desk; coming back to the first takes it back', () => withAgent(async (helper, client) => {
  // Each tab shows a window of its own, so the desk's status tells which tab answers.
  const deskWindows = async () => (await call(client, 'desktop_status')).desktop?.windows.map((w) => w.app);
  const answering = async (apps) => {
    await eventually(async () => JSON.stringify(await deskWindows()) === JSON.stringify(apps));
    assert.deepEqual(await deskWindows(), apps);
  };
  const a = await page(helper);
  try {
    await connected(client);
    await a.evaluate(() => OS.wm.open('files'));
    await answering(['files']);
    const b = await page(helper);
    try {
      await b.evaluate(() => OS.wm.open('monitor'));
      await answering(['monitor']);
      await call(client, 'open_app', { app: 'about' });
      assert.deepEqual(await windows(b), [['monitor', 'normal'], ['about', 'normal']]);
      assert.deepEqual(await windows(a), [['files', 'normal']]);

      await a.evaluate(() => window.dispatchEvent(new Event('focus')));
      await answering(['files']);
      await call(client, 'open_app', { app: 'settings' });
      assert.deepEqual(await windows(a), [['files', 'normal'], ['settings', 'normal']]);
      // The second tab, replaced in turn, stays quiet until it is come back to.
      assert.deepEqual(await windows(b), [['monitor', 'normal'], ['about', 'normal']]);
    } finally {
      await b.close();
    }
  } finally {
    await a.close();
  }
}));

test('after the helper restarts, the page connects its desk again every 3 seconds until it answers', async () => {
  const first = await startHelper();
  let second = null;
  let client = null;
  let s = null;
  try {
    await first.pair();
    s = await page(first);
    // The old helper's stream breaks off on the console.
    s.expectRefusals('net::ERR_INCOMPLETE_CHUNKED_ENCODING');
    // The helper takes the page's answer to the status ask before it answers the page's
    // POST; stopped in between, it would leave Chromium to send that POST again to a port
    // nobody listens on (ERR_CONNECTION_REFUSED). So the first helper stops only once it
    // owes the page no answer.
    const replied = s.page.waitForEvent('response', (r) => r.url().endsWith('/v1/desk/reply'));
    const firstClient = await sdkClient(first, await makeKey(first));
    await connected(firstClient);
    await firstClient.close();
    await replied;
    await s.settled((url) => url.endsWith('/v1/desk'));
    const ended = s.page.waitForEvent('requestfailed', (r) => r.url().endsWith('/v1/desk'));
    await first.stop();
    await ended;
    second = await startHelper({ home: first.home, env: { QUOR_HELPER_PORT: String(first.port) } });
    second.token = first.token;
    client = await sdkClient(second, await makeKey(second));
    assert.equal((await call(client, 'desktop_status')).desktopOpen, false);
    await s.clock.runFor(2900);
    assert.equal((await call(client, 'desktop_status')).desktopOpen, false);
    await s.clock.runFor(100);
    await connected(client);
    assert.deepEqual(await call(client, 'open_app', { app: 'files' }), { opened: 'files' });
  } finally {
    if (client) await client.close().catch(() => {});
    // The page goes before the helper it talks to: the agent has the answer to the open
    // as soon as the helper has the page's POST, and a helper stopped before it answers
    // that POST leaves Chromium to send it again, to a closed port.
    try {
      if (s) await s.close();
    } finally {
      if (second) await second.stop();
      await first.stop();
    }
  }
});

test('only the helper\'s own page has a desk, and only once paired', async () => {
  await browser.withFile(async (s) => {
    assert.equal(await s.evaluate(() => typeof OS.toast), 'undefined');
    assert.equal(s.requests.some((u) => u.includes('/v1/desk')), false);
  });
  const helper = await startHelper();
  try {
    const s = await openDesk(browser, { helper, storage: NO_BOOT });
    try {
      await until(s, () => OS.helper.ready.then(() => true));
      assert.equal(await s.evaluate(() => typeof OS.toast), 'function');
      assert.equal(s.requests.some((u) => u.includes('/v1/desk')), false);
    } finally {
      await s.close();
    }
  } finally {
    await helper.stop();
  }
});

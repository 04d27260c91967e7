'use strict';
// The desk bridge against the real helper, with a stand-in page on /v1/desk: the frames
// the desktop tools send and their exact bytes, answers and failures passed on, a second
// page taking the desk over, a page that went away, and an answer that never comes.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHelper, securityHeaders, SECURITY_HEADERS, waitUntil } = require('../lib/helper');
const { makeKey, callTool, fakeDesk, rpc } = require('../lib/mcp');
const { openTerminal } = require('../lib/terminal');

const NO_DESKTOP = 'No Corvane OS desktop is open in a browser. Ask the user to open Corvane OS, then try again.';
const WENT_AWAY = 'The desktop page went away. Ask the user to open Corvane OS again.';
const NO_ANSWER = "The desktop didn't answer in time.";

async function withHelper(fn) {
  const helper = await startHelper();
  try {
    await helper.pair();
    return await fn(helper, await makeKey(helper));
  } finally {
    await helper.stop();
  }
}

async function tool(helper, key, name, args) {
  const r = await callTool(helper, key, name, args);
  return r.isError ? { failed: r.content[0].text } : { value: JSON.parse(r.content[0].text), text: r.content[0].text };
}

test('both routes need the pairing; the stream is an event stream with the security headers', async () => {
  await withHelper(async (helper) => {
    const stream = await helper.request('GET', '/v1/desk', { token: null });
    assert.deepEqual([stream.status, stream.json], [401, { error: 'not paired' }]);
    const reply = await helper.request('POST', '/v1/desk/reply', { token: null, json: { id: 1 } });
    assert.deepEqual([reply.status, reply.json], [401, { error: 'not paired' }]);
    const bad = await helper.request('POST', '/v1/desk/reply', { json: { id: -1 } });
    assert.equal(bad.status, 422);
    const desk = await fakeDesk(helper);
    assert.equal(desk.response.headers['content-type'], 'text/event-stream');
    assert.deepEqual(securityHeaders({ rawHeaders: pairsOf(desk.response.rawHeaders) }), SECURITY_HEADERS);
    assert.deepEqual(desk.frames, []);  // nothing at connect
    await desk.close();
  });
});

function pairsOf(raw) {
  const out = [];
  for (let i = 0; i < raw.length; i += 2) out.push([raw[i].toLowerCase(), raw[i + 1]]);
  return out;
}

test('each desktop tool sends its verb and checked arguments, and the page\'s answer comes back', async () => {
  await withHelper(async (helper, key) => {
    // No page yet: the no-desktop text at once, and no id is used up.
    assert.deepEqual(await tool(helper, key, 'show_message', { text: 'hi' }), { failed: NO_DESKTOP });
    const status0 = await tool(helper, key, 'desktop_status');
    assert.deepEqual([status0.value.desktop, status0.value.desktopOpen], [null, false]);

    const desk = await fakeDesk(helper, (req) => {
      if (req.verb === 'message') return { result: { shown: true } };
      if (req.verb === 'status') return { result: { windows: [], theme: 'corvane', language: 'en' } };
      if (req.verb === 'read') return { error: 'No Terminal window is open.' };
      if (req.verb === 'open') return req.args.app === 'mail' ? { result: null, error: 'No app called mail' } : {};
      if (req.verb === 'workbench') return { result: { opened: req.args.path } };
      return { result: req.args };  // type: the arguments, to see what was sent
    });
    try {
      // The page is generation 1; the first request gets id 2.
      const shown = await tool(helper, key, 'show_message', { text: 'hi' });
      assert.equal(desk.frames[0], 'data: {"args":{"text":"hi"},"id":2,"verb":"message"}\n\n');
      assert.equal(shown.text, '{\n  "shown": true\n}');

      const status = await tool(helper, key, 'desktop_status', { ignored: 1 });
      assert.deepEqual(status.value.desktop, { language: 'en', theme: 'corvane', windows: [] });
      assert.equal(status.value.desktopOpen, true);
      assert.equal(desk.frames[1], 'data: {"args":{},"id":3,"verb":"status"}\n\n');

      assert.deepEqual(await tool(helper, key, 'terminal_read'), { failed: 'No Terminal window is open.' });
      assert.deepEqual(await tool(helper, key, 'open_app', { app: 'mail' }), { failed: 'No app called mail' });  // error wins
      assert.deepEqual(await tool(helper, key, 'open_app', { app: 'files' }), { value: null, text: 'null' });  // no result: null

      const sent = async (name, args) => {
        const before = desk.requests.length;
        const out = await tool(helper, key, name, args);
        return { out, args: desk.requests.length > before ? desk.requests.at(-1).args : undefined };
      };
      const cases = [
        // [tool, arguments, what the page is sent, or the failure]
        ['terminal_read', { lines: 0 }, { lines: 1 }],
        ['terminal_read', { lines: 7 }, { lines: 7 }],
        ['terminal_read', { lines: 501 }, { lines: 500 }],
        ['terminal_read', { lines: 100000 }, { lines: 500 }],
        ['terminal_read', { lines: -3 }, { lines: 40 }],
        ['terminal_read', { lines: 2.5 }, { lines: 40 }],
        ['terminal_read', { lines: '7' }, { lines: 40 }],
        ['terminal_read', {}, { lines: 40 }],
        ['terminal_type', { text: 'ls' }, { enter: true, text: 'ls' }],
        ['terminal_type', { text: 'ls', enter: false }, { enter: false, text: 'ls' }],
        ['terminal_type', { text: 'ls', enter: 'false' }, { enter: true, text: 'ls' }],
        ['terminal_type', { text: 'ls', enter: null }, { enter: true, text: 'ls' }],
        ['terminal_type', { text: 'é'.repeat(8192) }, { enter: true, text: 'é'.repeat(8192) }],
        ['terminal_type', { text: `${'é'.repeat(8192)}x` }, 'Longer than 16 KB.'],
        ['terminal_type', { enter: true }, 'text is needed'],
        ['show_message', { text: `${'ñ'.repeat(300)}!` }, { text: 'ñ'.repeat(300) }],
        ['show_message', { text: '' }, { text: '' }],
        ['show_message', { text: null }, 'text is needed'],
        ['open_app', { app: 'Terminal' }, 'No app called Terminal; one of: terminal, files, workbench, assistant, mail, settings, monitor, about'],
        ['open_app', {}, 'app is needed'],
        ['open_app', { app: 'about' }, { app: 'about' }],
      ];
      for (const [name, args, want] of cases) {
        const got = await sent(name, args);
        const what = `${name} ${JSON.stringify(args).slice(0, 60)}`;
        if (typeof want === 'string') {
          assert.deepEqual(got.out, { failed: want }, what);
          assert.equal(got.args, undefined, `${what} reached the page`);
        } else {
          assert.deepEqual(got.args, want, what);
        }
      }
    } finally {
      await desk.close();
    }
  });
});

test('open_in_workbench: the file in home form to the page, its text in the answer when it is text', async () => {
  await withHelper(async (helper, key) => {
    fs.mkdirSync(path.join(helper.home, 'src'));
    fs.writeFileSync(path.join(helper.home, 'src', 'main.py'), 'print(1)\n');
    fs.writeFileSync(path.join(helper.home, 'big.txt'), 'a'.repeat(2 * 1048576));
    let answer = (req) => ({ result: { opened: req.args.path } });
    const desk = await fakeDesk(helper, (req) => answer(req));
    try {
      assert.deepEqual((await tool(helper, key, 'open_in_workbench', { path: `${fs.realpathSync(helper.home)}/src/main.py` })).value,
        { opened: '~/src/main.py', text: 'print(1)\n' });
      assert.deepEqual(desk.requests.at(-1), { args: { path: '~/src/main.py' }, id: desk.requests.at(-1).id, verb: 'workbench' });
      assert.deepEqual((await tool(helper, key, 'open_in_workbench', { path: '~/big.txt' })).value, { opened: '~/big.txt' });
      answer = () => ({ result: null });
      assert.deepEqual((await tool(helper, key, 'open_in_workbench', { path: 'src/main.py' })).value, { text: 'print(1)\n' });
      answer = () => ({ error: 'Workbench did not open' });
      assert.deepEqual(await tool(helper, key, 'open_in_workbench', { path: 'src/main.py' }), { failed: 'Workbench did not open' });
      const asked = desk.requests.length;
      assert.deepEqual(await tool(helper, key, 'open_in_workbench', { path: '~/src' }), { failed: 'That is a folder.' });
      assert.deepEqual(await tool(helper, key, 'open_in_workbench', { path: '~/none' }), { failed: "That file is outside the home folder, or doesn't exist." });
      assert.deepEqual(await tool(helper, key, 'open_in_workbench', {}), { failed: 'path is needed' });
      assert.equal(desk.requests.length, asked);
    } finally {
      await desk.close();
    }
  });
});

test('a second page takes the desk; a page that went away fails the next ask, then there is none', async () => {
  await withHelper(async (helper, key) => {
    const first = await fakeDesk(helper, () => ({ result: { shown: true, by: 'first' } }));
    const second = await fakeDesk(helper, () => ({ result: { shown: true, by: 'second' } }));
    await waitUntil(() => first.frames.length === 1);
    assert.equal(first.frames[0], 'data: {"verb":"replaced"}\n\n');
    assert.equal((await tool(helper, key, 'show_message', { text: 'x' })).value.by, 'second');
    assert.equal(first.requests.length, 0);

    // A reply for an id that waits for nothing is taken quietly.
    for (const id of [0, 2, 999]) {
      const res = await helper.request('POST', '/v1/desk/reply', { json: { id, result: true } });
      assert.deepEqual([res.status, res.json], [200, { ok: true }]);
    }

    await first.close();
    await second.close();
    await second.helperLetGo();
    assert.deepEqual(await tool(helper, key, 'show_message', { text: 'x' }), { failed: WENT_AWAY });
    assert.deepEqual(await tool(helper, key, 'show_message', { text: 'x' }), { failed: NO_DESKTOP });
    const status = await tool(helper, key, 'desktop_status');
    assert.equal(status.value.desktopOpen, false);
  });
});

test('a page that never answers: the ask gives up after 15 seconds, and the late reply is taken quietly', async () => {
  await withHelper(async (helper, key) => {
    const desk = await fakeDesk(helper, () => null);
    try {
      const started = Date.now();
      // desktop_status never fails: the silent page only leaves `desktop` null.
      const [opened, status] = await Promise.all([tool(helper, key, 'open_app', { app: 'files' }), tool(helper, key, 'desktop_status')]);
      assert.deepEqual(opened, { failed: NO_ANSWER });
      assert.ok(Date.now() - started >= 14900);
      assert.deepEqual([status.value.desktopOpen, status.value.desktop], [true, null]);
      const late = await helper.request('POST', '/v1/desk/reply', { json: { id: desk.requests[0].id, result: { opened: 'files' } } });
      assert.deepEqual([late.status, late.json], [200, { ok: true }]);
    } finally {
      await desk.close();
    }
  });
});

test('sixty-four asks at once to a page that answers all come back', async () => {
  await withHelper(async (helper, key) => {
    const desk = await fakeDesk(helper, (req) => (req.verb === 'status'
      ? { result: { windows: [], theme: 'corvane', language: 'en' } } : { result: { shown: true, text: req.args.text } }));
    try {
      const calls = Array.from({ length: 64 }, (_, i) => (i % 2
        ? tool(helper, key, 'show_message', { text: `note ${i}` })
        : tool(helper, key, 'desktop_status')));
      const all = await Promise.all(calls);
      all.forEach((r, i) => {
        if (i % 2) assert.deepEqual(r.value, { shown: true, text: `note ${i}` }, `ask ${i}`);
        else assert.deepEqual(r.value.desktop, { language: 'en', theme: 'corvane', windows: [] }, `ask ${i}`);
      });
      assert.equal(desk.requests.length, 64);
    } finally {
      await desk.close();
    }
  });
});

test('asks waiting on a silent page hold no thread nor an agent\'s turn: hello, files, a terminal and file tools answer meanwhile, and each ask gives up in time', async () => {
  await withHelper(async (helper, key) => {
    const desk = await fakeDesk(helper, () => null);
    try {
      const ended = [];
      const calls = Array.from({ length: 64 }, (_, i) => tool(helper, key, 'show_message', { text: `note ${i}` })
        .then((r) => { ended.push(r.failed); return r; }));
      // Were the wait to fail, these would end with the helper: that is not the failure to report.
      for (const call of calls) call.catch(() => {});
      await waitUntil(() => desk.requests.length === 64);
      const hello = await helper.request('GET', '/v1/hello');
      assert.equal(hello.status, 200);
      const listing = await helper.request('GET', '/v1/fs/list?path=~');
      assert.equal(listing.status, 200);
      const term = await openTerminal(helper);
      assert.equal(await term.run('echo still here'), 'still here');
      term.ws.terminate();
      // Another agent's file tools do not wait behind them either.
      assert.deepEqual((await tool(helper, key, 'list_files', { path: '~' })).failed, undefined);
      // None of that waited for an ask to give up.
      assert.deepEqual(ended, []);
      await Promise.all(calls);
      assert.deepEqual(new Set(ended), new Set([NO_ANSWER]));
    } finally {
      await desk.close();
    }
  });
});

test('pages connecting and replacing one another leave no thread behind', async () => {
  await withHelper(async (helper) => {
    const threads = () => Number(fs.readFileSync(`/proc/${helper.proc.pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);
    await (await fakeDesk(helper)).close();
    const before = threads();
    let last = null;
    for (let i = 0; i < 200; i++) {
      const page = await fakeDesk(helper);
      if (last) await last.close();
      last = page;
    }
    await last.close();
    // Each keep-alive lasts until its next beat, 20 seconds on: look well before that.
    assert.ok(threads() <= before + 4, `${threads()} threads, from ${before}`);
  });
});

test('the Assistant\'s answer route completes whichever entry waits under its id, and 410 once none does', async () => {
  await withHelper(async (helper, key) => {
    const answer = (body, opts) => helper.request('POST', '/v1/agent/answer', { json: body, ...opts });
    assert.deepEqual([(await answer({ id: 1, yes: true }, { token: null })).status], [401]);
    assert.equal((await answer({ id: 1 })).status, 422);
    const gone = await answer({ id: 99, yes: true });
    assert.deepEqual([gone.status, gone.json], [410, { error: 'that question has already been answered or timed out' }]);

    // A desk request that the page leaves unanswered takes the answer's yes or no.
    const desk = await fakeDesk(helper, () => null);
    try {
      const asked = tool(helper, key, 'open_app', { app: 'files' });
      asked.catch(() => {});
      await waitUntil(() => desk.requests.length === 1);
      const ok = await answer({ id: desk.requests[0].id, yes: false });
      assert.deepEqual([ok.status, ok.json], [200, { ok: true }]);
      assert.deepEqual(await asked, { value: false, text: 'false' });
      assert.equal((await answer({ id: desk.requests[0].id, yes: true })).status, 410);
    } finally {
      await desk.close();
    }
  });
});

test('batches waiting on a silent page let other agents\' calls go, and ask the page nothing more once their agent has left', async () => {
  await withHelper(async (helper, key) => {
    const desk = await fakeDesk(helper, () => null);
    const show = (id, text) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'show_message', arguments: { text } } });
    // As many batches as the agents' requests worked on at once, each of two desktop calls.
    const batches = Array.from({ length: 16 }, (_, i) => {
      const body = JSON.stringify([show(1, `first ${i}`), show(2, `second ${i}`)]);
      const sock = net.connect(helper.port, '127.0.0.1');
      sock.seen = '';
      sock.on('data', (d) => { sock.seen += d; });
      sock.on('error', () => {});
      sock.write(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${helper.port}\r\nAuthorization: Bearer ${key}\r\n` +
        `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
      return sock;
    });
    try {
      await waitUntil(() => desk.requests.length === 16);
      const ping = await rpc(helper, await makeKey(helper), { jsonrpc: '2.0', id: 1, method: 'ping' });
      assert.deepEqual(ping.json, { id: 1, jsonrpc: '2.0', result: {} });
      assert.ok(batches.every((s) => s.seen === ''), 'the ping waited for batches to end');

      // Their agents leave; once the helper has looked, the page answers the first calls.
      for (const s of batches) s.destroy();
      await new Promise((r) => setTimeout(r, 1500));
      for (const req of desk.requests) await helper.request('POST', '/v1/desk/reply', { json: { id: req.id, result: { shown: true } } });
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(desk.requests.map((r) => r.args.text).filter((text) => text.startsWith('second')), []);
    } finally {
      for (const s of batches) s.destroy();
      await desk.close();
    }
  });
});

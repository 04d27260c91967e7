'use strict';
// The command table behind every front end: the line splitter, `ask` with and without
// the page's model access, a paired (real) host, hosts that answer late or fail, and the
// commands that belong to one kind of front end.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// A front end that records what it is given.
function frontEnd() {
  window.makeIo = (kind, withHistory = true) => {
    const io = { kind, out: [], closed: 0 };
    io.print = (text, cls) => io.out.push([cls || 'out', text]);
    io.clear = () => { io.out.length = 0; };
    if (withHistory) io.history = [];
    if (kind === 'terminal') io.close = () => { io.closed++; };
    return io;
  };
  // Runs lines one after another and answers each one's output.
  window.runAll = async (kind, lines) => {
    const io = window.makeIo(kind);
    const got = [];
    for (const line of lines) {
      io.out.length = 0;
      await OS.run(line, io);
      got.push(io.out.slice());
    }
    return { got, closed: io.closed, history: io.history };
  };
}

function withPage(fn) {
  return browser.withFile(async (s) => {
    await s.evaluate(frontEnd);
    return fn(s);
  });
}

test('OS.parse splits on blanks and keeps quoted text whole when the quote closes', () => withPage(async (s) => {
  const cases = [
    ['', []],
    ['   ', []],
    ['ls   -a\t~/x ', ['ls', '-a', '~/x']],
    ['echo "a  b" \'c d\'', ['echo', 'a  b', 'c d']],
    ['echo "" \'\'', ['echo', '', '']],
    ['echo "open', ['echo', '"open']],
    ['echo it\'s', ['echo', 'it\'s']],
    ['say "it\'s" \'a "b"\'', ['say', 'it\'s', 'a "b"']],
    ['a"b c"', ['a"b', 'c"']],
    ['"x"y', ['x', 'y']],
    ['\'one\' "two', ['one', '"two']],
  ];
  const got = await s.evaluate((cs) => cs.map(([line]) => OS.parse(line)), cases);
  cases.forEach(([line, want], i) => assert.deepEqual(got[i], want, JSON.stringify(line)));
}));

test('ask: the question goes exactly as typed with the system text; the answer prints line by line', () => withPage(async (s) => {
  const got = await s.evaluate(async () => {
    const asked = [];
    let answer = Promise.resolve('  First line.\n\n  ls -a\n  ');
    OS.ai = { ready: () => true, quick: (system, question) => { asked.push([system, question]); return answer; } };
    const first = await window.runAll('console', ['ask   what\'s "the" flag for hidden files?']);
    OS.helper = { available: true, paired: true, info: { os: 'linux' } };
    answer = Promise.reject(new Error('model went away'));
    const second = await window.runAll('console', ['ask why']);
    OS.ai.ready = () => false;
    const third = await window.runAll('console', ['ask why']);
    return { asked, first: first.got[0], second: second.got[0], third: third.got[0] };
  });
  const system = 'You answer questions in a desktop console for a programmer. Be short: a few sentences, and a command or a small code block when that is the answer. Answer in the language of the question.';
  assert.deepEqual(got.asked, [
    [system, 'what\'s "the" flag for hidden files?'],
    [system + ' This computer runs Linux (bash): answer for that system only.', 'why'],
  ]);
  assert.deepEqual(got.first, [['dim', 'Thinking…'], ['out', 'First line.'], ['out', ''], ['out', '  ls -a']]);
  assert.deepEqual(got.second, [['dim', 'Thinking…'], ['err', 'model went away']]);
  assert.deepEqual(got.third, [['dim', 'ask needs the Corvane OS app on your computer (the helper) and a local model.']]);
}));

test('with a real host, systemctl and git send the user to the Terminal', () => withPage(async (s) => {
  const got = await s.evaluate(async () => {
    OS.host = Object.assign({}, OS.host, { real: true, id: 'helper' });
    return (await window.runAll('console', ['systemctl status marlock', 'git log', 'git'])).got;
  });
  const only = [['dim', 'Run it in Terminal: it has your real shell now.']];
  assert.deepEqual(got, [only, only, only]);
}));

test('a host that answers with promises, or fails, is waited for and its failure printed', () => withPage(async (s) => {
  const got = await s.evaluate(async () => {
    const sample = OS.host;
    const later = (v) => new Promise((r) => setTimeout(() => r(v), 5));
    OS.host = Object.assign({}, sample, {
      ls: (p) => (p === 'boom' ? Promise.reject(new Error('helper unreachable')) : later(sample.ls(p))),
      cat: (p) => (p === 'boom' ? Promise.reject(new Error('413 larger than 1 MB')) : later(sample.cat(p))),
      norm: sample.norm,
      stats: () => later(sample.stats()),
      hosts: () => later(sample.hosts()),
      gitLog: () => later(sample.gitLog()),
    });
    Object.defineProperty(OS.host, 'user', { get() { throw new Error('no user yet'); } });
    return (await window.runAll('console', ['ls ~/bench', 'ls ~/notes.md', 'ls boom', 'dir boom', 'cat ~/bench', 'cat boom', 'cat nope', 'whoami', 'git log'])).got;
  });
  assert.deepEqual(got.slice(0, 8), [
    [['out', 'corvane-os/   dunmarrow/   vexhold/   cor-music/   README.md']],
    [['out', 'notes.md']],
    [['err', 'ls: helper unreachable']],
    [['err', 'dir: helper unreachable']],
    [['err', '~/bench: is a folder']],
    [['err', 'cat: 413 larger than 1 MB']],
    [['err', 'nope: no such file or folder']],
    [['err', 'whoami: no user yet']],
  ]);
  assert.equal(got[8].length, 6);
}));

test('front ends: exit and its help line only in the Terminal; history only where one is kept', () => withPage(async (s) => {
  const got = await s.evaluate(async () => {
    const term = await window.runAll('terminal', ['help', 'exit', 'EXIT now']);
    const con = await window.runAll('console', ['exit']);
    const launcher = window.makeIo('launcher', false);
    await OS.run('history', launcher);
    await OS.run('echo hi', launcher);
    return { term, con: con.got, launcher: launcher.out };
  });
  const help = got.term.got[0];
  assert.deepEqual(help[help.length - 1], ['out', '  exit        close this terminal']);
  assert.equal(help.length, 20);
  assert.deepEqual(got.term.got[1], []);
  assert.equal(got.term.closed, 2, 'exit closes the Terminal, extra words or not');
  assert.deepEqual(got.term.history, ['help', 'exit', 'EXIT now']);
  assert.deepEqual(got.con, [[['err', 'exit: command not found. Type help.']]]);
  assert.deepEqual(got.launcher, [['out', 'hi']]);
}));

'use strict';
// The home file routes against the real helper: listing, reading, saving, and every refusal.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { startHelper } = require('../lib/helper');

const MiB = 1048576;
let helper;
let home;
let outside;

before(async () => {
  helper = await startHelper();
  await helper.pair();
  home = fs.realpathSync(helper.home);
  outside = path.join(helper.dir, 'outside');
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(outside, 'secret'), 'secret');
  fs.writeFileSync(path.join(home, 'notes.md'), 'notes');
  fs.writeFileSync(path.join(home, 'exact'), 'a'.repeat(MiB));
  fs.writeFileSync(path.join(home, 'over'), 'a'.repeat(MiB + 1));
  fs.writeFileSync(path.join(home, 'latin1'), Buffer.from('caf\xe9', 'latin1'));
  fs.mkdirSync(path.join(home, 'docs'));
  fs.mkdirSync(path.join(home, 'empty'));
  fs.symlinkSync(path.join(outside, 'secret'), path.join(home, 'leak'));
  fs.symlinkSync(outside, path.join(home, 'outdir'));
  execFileSync('mkfifo', [path.join(home, 'pipe')]);
});
after(() => helper.stop());

const list = (p) => helper.request('GET', `/v1/fs/list${p === undefined ? '' : `?path=${encodeURIComponent(p)}`}`);
const read = (p) => helper.request('GET', `/v1/fs/read${p === undefined ? '' : `?path=${encodeURIComponent(p)}`}`);
const write = (p, text, opts = {}) => helper.request('POST', '/v1/fs/write', { json: { path: p, text }, ...opts });

test('every refusal of the three routes, in the order they are checked', async () => {
  const cases = [
    // [what, request, status, message]
    ['list unpaired', () => helper.request('GET', '/v1/fs/list?path=/etc', { token: null }), 401, 'not paired'],
    ['list outside', () => list('/etc'), 403, 'outside home'],
    ['list missing', () => list('~/nothing'), 403, 'outside home'],
    ['list a link out of home', () => list('outdir'), 403, 'outside home'],
    ['list dot-dot inside home', () => list('docs/../docs'), 403, 'outside home'],
    ['list a file', () => list('notes.md'), 404, 'no such folder'],
    ['read unpaired', () => helper.request('GET', '/v1/fs/read?path=over', { token: null }), 401, 'not paired'],
    ['read without path', () => read(), 400, 'is a folder'],
    ['read outside', () => read('/etc/hostname'), 403, 'outside home'],
    ['read a link out of home', () => read('leak'), 403, 'outside home'],
    ['read dot-dot', () => read('~/docs/../notes.md'), 403, 'outside home'],
    ['read a folder', () => read('docs'), 400, 'is a folder'],
    ['read one byte over', () => read('over'), 413, 'larger than 1 MB'],
    ['read a named pipe', () => read('pipe'), 403, "can't read it"],
    ['read bytes that are not UTF-8', () => read('latin1'), 415, 'not text'],
    ['write unpaired, too large, outside', () => write('/etc/x', 'a'.repeat(MiB + 1), { token: null }), 401, 'not paired'],
    ['write too large, outside', () => write('/etc/x', 'a'.repeat(MiB + 1)), 413, 'larger than 1 MB'],
    ['write outside', () => write('/etc/x', 'x'), 403, 'outside home'],
    ['write into a missing folder', () => write('~/nofolder/x', 'x'), 403, 'outside home'],
    ['write through a folder link out of home', () => write('outdir/x', 'x'), 403, 'outside home'],
    ['write dot-dot', () => write('docs/../y', 'x'), 403, 'outside home'],
    ['write home itself', () => write('~', 'x'), 400, 'is a folder'],
    ['write a folder', () => write('docs', 'x'), 400, 'is a folder'],
    ['write a name longer than the system allows', () => write(`~/${'n'.repeat(256)}`, 'x'), 403, "can't write there"],
  ];
  for (const [what, call, status, message] of cases) {
    const res = await call();
    assert.equal(res.status, status, what);
    assert.deepEqual(res.json, { error: message }, what);
  }
  assert.equal(fs.readFileSync(path.join(outside, 'secret'), 'utf8'), 'secret');
  assert.ok(!fs.existsSync(path.join(outside, 'x')));
  assert.deepEqual(fs.readdirSync(home).filter((n) => n.includes('quor-tmp')), []);
});

test('listing home: folders first, then names by their lower case; broken links left out', async () => {
  const dir = path.join(home, 'sorted');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'Zeta'), 'zz');
  fs.writeFileSync(path.join(dir, 'Beta'), 'b');
  fs.mkdirSync(path.join(dir, 'alpha'));
  fs.writeFileSync(path.join(dir, '.dot'), '');
  fs.symlinkSync(path.join(dir, 'alpha'), path.join(dir, 'folder-link'));
  fs.symlinkSync(path.join(dir, 'gone'), path.join(dir, 'broken'));
  const res = await list('~/sorted');
  assert.equal(res.status, 200);
  assert.equal(res.json.path, '~/sorted');
  assert.deepEqual(res.json.items.map((i) => i.name), ['alpha', 'folder-link', '.dot', 'Beta', 'Zeta']);
  const zeta = res.json.items[4];
  assert.deepEqual(Object.keys(zeta), ['dir', 'hidden', 'mtime', 'name', 'size']);
  assert.deepEqual({ ...zeta, mtime: 0 }, { dir: false, hidden: false, mtime: 0, name: 'Zeta', size: 2 });
  assert.equal(zeta.mtime, Math.floor(fs.statSync(path.join(dir, 'Zeta')).mtimeMs / 1000));
  assert.equal(res.json.items[1].dir, true);
  assert.equal(res.json.items[2].hidden, true);

  const top = await list();
  assert.equal(top.json.path, '~');
  assert.ok(top.json.items.some((i) => i.name === 'notes.md'));
  assert.deepEqual((await list('empty')).json, { items: [], path: '~/empty' });
});

test('one file is reached by every home form of its name', async () => {
  for (const form of ['~/notes.md', '~notes.md', '  notes.md \t', 'notes.md', `${home}/notes.md`, './notes.md']) {
    const res = await read(form);
    assert.equal(res.status, 200, form);
    assert.deepEqual(res.json, { path: '~/notes.md', text: 'notes' }, form);
  }
});

test('exactly 1 MiB is read and saved; one byte more is refused', async () => {
  const res = await read('exact');
  assert.equal(res.status, 200);
  assert.equal(res.json.text.length, MiB);
  const saved = await write('~/docs/big', 'é'.repeat(MiB / 2));  // 1 MiB of UTF-8
  assert.deepEqual(saved.json, { path: '~/docs/big', saved: true });
  assert.equal(fs.statSync(path.join(home, 'docs/big')).size, MiB);
  assert.equal((await write('~/docs/big', `${'é'.repeat(MiB / 2)}x`)).status, 413);
  assert.equal(fs.readFileSync(path.join(home, 'docs/big'), 'utf8'), 'é'.repeat(MiB / 2));
});

test('saving over a link replaces the link and leaves its target alone', async () => {
  fs.writeFileSync(path.join(outside, 'linked'), 'theirs');
  fs.symlinkSync(path.join(outside, 'linked'), path.join(home, 'link'));
  const res = await write('link', 'mine');
  assert.deepEqual(res.json, { path: '~/link', saved: true });
  assert.ok(fs.lstatSync(path.join(home, 'link')).isFile());
  assert.equal(fs.readFileSync(path.join(home, 'link'), 'utf8'), 'mine');
  assert.equal(fs.readFileSync(path.join(outside, 'linked'), 'utf8'), 'theirs');
});

test('a save keeps a private file private and drops execute bits', async () => {
  const umask = process.umask();  // the helper inherits it
  const cases = [['private', 0o600], ['script', 0o755], ['group', 0o664]];
  for (const [name, mode] of cases) {
    fs.writeFileSync(path.join(home, name), 'old');
    fs.chmodSync(path.join(home, name), mode);
    assert.equal((await write(name, 'new')).status, 200);
    assert.equal(fs.statSync(path.join(home, name)).mode & 0o777, mode & 0o666 & ~umask, name);
  }
  const fresh = await write('docs/fresh.txt', 'new file');
  assert.deepEqual(fresh.json, { path: '~/docs/fresh.txt', saved: true });
  assert.equal(fs.statSync(path.join(home, 'docs/fresh.txt')).mode & 0o777, 0o666 & ~umask);
  assert.deepEqual(fs.readdirSync(home).filter((n) => n.includes('quor-tmp')), []);
});

test('a file whose name is as long as the system allows is saved, new and again', async () => {
  for (const name of ['n'.repeat(255), 'é'.repeat(127)]) {
    for (const text of ['first', 'second']) {
      const res = await write(`~/docs/${name}`, text);
      assert.equal(res.status, 200, `${name.length} characters: ${res.text}`);
      assert.equal(fs.readFileSync(path.join(home, 'docs', name), 'utf8'), text);
    }
  }
  assert.deepEqual(fs.readdirSync(path.join(home, 'docs')).filter((n) => n.includes('quor-tmp')), []);
});

test('many file requests at once are all answered', async () => {
  const all = [];
  for (let i = 0; i < 60; i++) all.push(i % 3 === 0 ? list('docs') : i % 3 === 1 ? read('notes.md') : write(`docs/n${i}`, `${i}`));
  for (const res of await Promise.all(all)) assert.equal(res.status, 200);
  assert.equal((await helper.request('GET', '/v1/hello')).status, 200);
});

// Another local process swaps a folder of home for a link out of it, again and again, while
// the page reads, lists and saves inside that folder: whatever the timing, nothing outside
// home is read, listed or changed, and no file is left outside home.
const SWAPPER = `
const fs = require('node:fs');
const [folder, aside, target, ms] = process.argv.slice(1);
const end = Date.now() + Number(ms);
let swaps = 0;
while (Date.now() < end) {
  fs.renameSync(folder, aside);
  fs.symlinkSync(target, folder);
  fs.unlinkSync(folder);
  fs.renameSync(aside, folder);
  swaps++;
}
process.stdout.write(String(swaps));
`;

test('a folder swapped for a link out of home during requests never leads out of home', async () => {
  const inside = path.join(home, 'swap');
  const away = path.join(helper.dir, 'away');
  fs.mkdirSync(inside);
  fs.mkdirSync(away);
  for (const [dir, word] of [[inside, 'inside'], [away, 'AWAY']]) {
    fs.writeFileSync(path.join(dir, 'secret'), word);
    fs.writeFileSync(path.join(dir, 'saved'), word);
    fs.writeFileSync(path.join(dir, `${word}-only`), '');
  }
  const awayBefore = fs.readdirSync(away).sort();
  const swapper = spawn(process.execPath, ['-e', SWAPPER, inside, path.join(home, 'swap-aside'), away, '2000']);
  let swaps = '';
  swapper.stdout.on('data', (d) => { swaps += d; });
  const done = new Promise((resolve) => swapper.on('exit', resolve));
  let running = true;
  done.then(() => { running = false; });

  const seen = { read: 0, list: 0, write: 0 };
  const client = async (kind) => {
    while (running) {
      if (kind === 'read') {
        const res = await read('swap/secret');
        if (res.status === 200) { seen.read++; assert.equal(res.json.text, 'inside'); }
      } else if (kind === 'list') {
        const res = await list('swap');
        if (res.status === 200) { seen.list++; assert.ok(!res.json.items.some((i) => i.name === 'AWAY-only'), 'an outside folder was listed'); }
      } else {
        const res = await write('swap/saved', 'written');
        if (res.status === 200) seen.write++;
      }
    }
  };
  const clients = [];
  for (const kind of ['read', 'list', 'write']) for (let i = 0; i < 3; i++) clients.push(client(kind));
  await Promise.all([...clients, done]);

  assert.ok(Number(swaps) > 100, `the swapper ran (${swaps} swaps)`);
  assert.ok(seen.read > 0 && seen.list > 0 && seen.write > 0, JSON.stringify(seen));
  assert.deepEqual(fs.readdirSync(away).sort(), awayBefore, 'files were left outside home');
  for (const name of ['secret', 'saved']) assert.equal(fs.readFileSync(path.join(away, name), 'utf8'), 'AWAY');
  assert.ok(fs.lstatSync(inside).isDirectory());
});

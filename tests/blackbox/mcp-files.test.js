'use strict';
// The agents' home-folder tools over a fixture home: listing order and its cut-offs,
// reading and writing at the size limit, links out of home, named pipes, a link planted at
// the old temporary name, and the argument checks in front of them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHelper } = require('../lib/helper');
const { makeKey, callTool } = require('../lib/mcp');

const MiB = 1048576;
let helper;
let key;
let home;
let outside;

const put = (rel, text = '') => {
  fs.mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
  fs.writeFileSync(path.join(home, rel), text);
};

before(async () => {
  helper = await startHelper();
  await helper.pair();
  key = await makeKey(helper);
  home = fs.realpathSync(helper.home);
  outside = path.join(helper.dir, 'outside');
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(outside, 'secret'), 'secret');

  // A small tree: mixed case, a hidden folder, folders inside folders.
  put('tree/B.txt', 'bb');
  put('tree/a.txt', 'a');
  put('tree/.cache/x', 'x');
  put('tree/docs/Z.md', 'z');
  put('tree/docs/guide/.keep');
  put('tree/docs/.hidden');
  fs.symlinkSync(path.join(home, 'tree', 'nowhere'), path.join(home, 'tree', 'docs', 'dangling'));
  fs.mkdirSync(path.join(home, 'tree', 'empty'));
  for (let i = 0; i < 45; i++) put(`tree/many/f${String(i).padStart(2, '0')}`);
  for (let i = 0; i < 350; i++) put(`big/${i % 7 === 0 ? 'D' : 'f'}${String(i).padStart(3, '0')}${i % 7 === 0 ? '/' : ''}` + (i % 7 === 0 ? 'x' : ''));

  put('exact', 'a'.repeat(MiB));
  put('over', 'a'.repeat(MiB + 1));
  fs.writeFileSync(path.join(home, 'image.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0xff, 0xfe]));
  fs.symlinkSync(path.join(outside, 'secret'), path.join(home, 'leak'));
  fs.symlinkSync(outside, path.join(home, 'outdir'));
  execFileSync('mkfifo', [path.join(home, 'pipe')]);
});
after(() => helper.stop());

async function tool(name, args) {
  const r = await callTool(helper, key, name, args);
  return r.isError ? { failed: r.content[0].text } : r.structuredContent;
}

test('a listing: folders first, then by lower-cased name, with what lies one level inside', async () => {
  const got = await tool('list_files', { path: '~/tree' });
  assert.equal(got.path, '~/tree');
  assert.deepEqual(got.items.map((i) => i.name), ['.cache/', 'docs/', 'empty/', 'many/', 'a.txt', 'B.txt']);
  const by = Object.fromEntries(got.items.map((i) => [i.name, i]));
  assert.deepEqual(by['.cache/'], { name: '.cache/' });  // hidden folders are not looked into
  assert.deepEqual(by['docs/'].inside, ['~/tree/docs/dangling', '~/tree/docs/guide/', '~/tree/docs/Z.md']);
  assert.deepEqual(by['empty/'].inside, []);
  assert.deepEqual(by['B.txt'], { name: 'B.txt', size: 2 });
  assert.equal(by['many/'].inside.length, 41);
  assert.equal(by['many/'].inside[39], '~/tree/many/f39');
  assert.equal(by['many/'].inside[40], '… and 5 more');

  const top = await tool('list_files', {});
  assert.equal(top.path, '~');
  assert.ok(top.items.find((i) => i.name === 'tree/').inside.includes('~/tree/docs/'));
  // A link is listed by what it leads to, but never looked through: this one leads out of home.
  assert.deepEqual(top.items.find((i) => i.name === 'outdir/'), { name: 'outdir/', inside: [] });
  assert.deepEqual(top.items.find((i) => i.name === 'leak'), { name: 'leak', size: 6 });

  const big = await tool('list_files', { path: 'big' });
  assert.equal(big.items.length, 300);
  assert.equal(big.items.filter((i) => i.name.endsWith('/')).length, 50);
  assert.ok(big.items.slice(0, 50).every((i) => i.name.startsWith('D')));
});

test('listing refusals and a path that is not text', async () => {
  const cases = [
    [{ path: '~/tree/a.txt' }, 'Not a folder that can be read.'],
    [{ path: '~/missing' }, "That folder is outside the home folder, or doesn't exist."],
    [{ path: '/etc' }, "That folder is outside the home folder, or doesn't exist."],
    [{ path: '~/outdir' }, "That folder is outside the home folder, or doesn't exist."],
    [{ path: '~/tree/../..' }, "That folder is outside the home folder, or doesn't exist."],
  ];
  for (const [args, text] of cases) assert.deepEqual(await tool('list_files', args), { failed: text }, JSON.stringify(args));
  assert.equal((await tool('list_files', { path: 3 })).path, '~');
});

test('reading: the limit, folders, links out of home, pipes and bytes that are not text', async () => {
  const exact = await tool('read_file', { path: '~/exact' });
  assert.deepEqual([exact.path, exact.text.length], ['~/exact', MiB]);
  const cases = [
    [{ path: '~/over' }, 'Larger than 1 MB.'],
    [{ path: '~/image.png' }, 'Not a text file.'],
    [{ path: '~/tree' }, 'That is a folder; use list_files.'],
    [{ path: '~/pipe' }, "Can't read it."],
    [{ path: '~/leak' }, "That file is outside the home folder, or doesn't exist."],
    [{ path: '~/outdir/secret' }, "That file is outside the home folder, or doesn't exist."],
    [{ path: '/etc/hostname' }, "That file is outside the home folder, or doesn't exist."],
    [{ path: 5 }, 'path is needed'],
    [{}, 'path is needed'],
  ];
  for (const [args, text] of cases) assert.deepEqual(await tool('read_file', args), { failed: text }, JSON.stringify(args));
});

test('writing: new files, the limit, folders, missing folders, and the order of the checks', async () => {
  assert.deepEqual(await tool('write_file', { path: '~/new.txt', text: 'café\n' }), { bytes: 6, path: '~/new.txt', saved: true });
  assert.equal(fs.readFileSync(path.join(home, 'new.txt'), 'utf8'), 'café\n');
  assert.deepEqual(await tool('write_file', { path: '~/empty.txt', text: '' }), { bytes: 0, path: '~/empty.txt', saved: true });
  assert.equal(fs.readFileSync(path.join(home, 'empty.txt'), 'utf8'), '');
  assert.deepEqual(await tool('write_file', { path: 'limit.txt', text: 'a'.repeat(MiB) }), { bytes: MiB, path: '~/limit.txt', saved: true });
  assert.deepEqual(fs.readdirSync(home).filter((n) => n.includes('quor-tmp')), []);

  const cases = [
    [{ path: '/etc/x', text: 'a'.repeat(MiB + 1) }, 'Larger than 1 MB.'],
    [{ path: '~/missing/new.txt', text: 'x' }, "That place is outside the home folder, or its folder doesn't exist."],
    [{ path: '/tmp/x', text: 'x' }, "That place is outside the home folder, or its folder doesn't exist."],
    [{ path: '~/outdir/x', text: 'x' }, "That place is outside the home folder, or its folder doesn't exist."],
    [{ path: '~', text: 'x' }, 'That is a folder.'],
    [{ path: '~/tree', text: 'x' }, 'That is a folder.'],
    [{ path: `~/${'n'.repeat(300)}`, text: 'x' }, "Can't write there."],  // a name the system refuses
    [{}, 'path is needed'],
    [{ text: 'x' }, 'path is needed'],
    [{ path: '~/x.txt' }, 'text is needed'],
    [{ path: '~/x.txt', text: 7 }, 'text is needed'],
  ];
  for (const [args, text] of cases) {
    assert.deepEqual(await tool('write_file', args), { failed: text }, JSON.stringify(args).slice(0, 80));
  }
  assert.equal(fs.existsSync(path.join(home, 'x.txt')), false);
});

test('a link in the target\'s place is replaced, and a link planted at the temporary name is never written through', async () => {
  fs.symlinkSync(path.join(outside, 'secret'), path.join(home, 'replaced'));
  assert.equal((await tool('write_file', { path: '~/replaced', text: 'mine' })).saved, true);
  assert.equal(fs.lstatSync(path.join(home, 'replaced')).isSymbolicLink(), false);
  assert.equal(fs.readFileSync(path.join(outside, 'secret'), 'utf8'), 'secret');

  const planted = path.join(outside, 'planted');
  fs.writeFileSync(planted, 'untouched');
  fs.symlinkSync(planted, path.join(home, '.target.txt.quor-tmp'));
  assert.equal((await tool('write_file', { path: '~/target.txt', text: 'new' })).saved, true);
  assert.equal(fs.readFileSync(path.join(home, 'target.txt'), 'utf8'), 'new');
  assert.equal(fs.readFileSync(planted, 'utf8'), 'untouched');
});

test('an agent\'s write and a page save of one file take turns: one whole version stays', async () => {
  const a = 'A'.repeat(MiB);
  const b = 'B'.repeat(MiB);
  const writes = [];
  for (let i = 0; i < 6; i++) {
    writes.push(tool('write_file', { path: '~/shared.txt', text: i % 2 ? a : b }));
    writes.push(helper.request('POST', '/v1/fs/write', { json: { path: '~/shared.txt', text: i % 2 ? b : a } }));
  }
  await Promise.all(writes);
  const text = fs.readFileSync(path.join(home, 'shared.txt'), 'utf8');
  assert.ok(text === a || text === b, 'the contents mixed');
  assert.deepEqual(fs.readdirSync(home).filter((n) => n.includes('quor-tmp') && n !== '.target.txt.quor-tmp'), []);
});

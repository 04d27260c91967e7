'use strict';
// GET /v1/fs/list of a folder of 10,000 files, side by side with the same work done in
// this process (readdir, then stat of every entry, then a sort) as the reference.
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../tests/lib/helper');

const FILES = Number(process.env.FILES || 10000);
const ROUNDS = Number(process.env.ROUNDS || 20);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const helper = await startHelper();
  await helper.pair();
  const dir = path.join(helper.home, 'many');
  fs.mkdirSync(dir);
  for (let i = 0; i < FILES; i++) fs.writeFileSync(path.join(dir, `File ${String(i).padStart(5, '0')} é.txt`), 'x'.repeat(i % 100));
  try {
    const served = [];
    let bytes = 0;
    for (let r = 0; r < ROUNDS; r++) {
      const t = performance.now();
      const res = await helper.request('GET', '/v1/fs/list?path=~/many');
      served.push(performance.now() - t);
      if (res.status !== 200 || res.json.items.length !== FILES) throw new Error(`listing failed: ${res.status}`);
      bytes = res.body.length;
    }
    const local = [];
    for (let r = 0; r < ROUNDS; r++) {
      const t = performance.now();
      const items = fs.readdirSync(dir).map((name) => {
        const st = fs.statSync(path.join(dir, name));
        return { dir: st.isDirectory(), hidden: name.startsWith('.'), mtime: Math.floor(st.mtimeMs / 1000), name, size: st.size };
      });
      items.sort((a, b) => (a.dir !== b.dir ? (a.dir ? -1 : 1) : a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1));
      JSON.stringify({ items, path: '~/many' });
      local.push(performance.now() - t);
    }
    console.log(`fs_list of ${FILES} files (${(bytes / 1024).toFixed(0)} KiB of JSON), median of ${ROUNDS}:`);
    console.log(`  GET /v1/fs/list over HTTP:             ${median(served).toFixed(1)} ms`);
    console.log(`  readdir + stat + sort + JSON in Node:  ${median(local).toFixed(1)} ms`);
    console.log(`  ratio (helper / Node in process): ${(median(served) / median(local)).toFixed(2)}`);
  } finally {
    await helper.stop();
  }
})();

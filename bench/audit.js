'use strict';
// A full POST /v1/audit, two ways:
//   1. with this machine's own system programs, against the same programs run one after
//      another from Node (the work a check-by-check audit would wait for);
//   2. with fake programs that each take 1 s, so the checks' overlap shows: the firewall
//      check asks systemctl up to four times in a row (4 s), every other check once (1 s);
//      run side by side the audit takes about as long as that slowest check, one after
//      another it would take their sum (7 s).
const { execFileSync } = require('node:child_process');
const { startHelper, tempDir } = require('../tests/lib/helper');
const { fakePrograms, says } = require('../tests/lib/fakes');

const ROUNDS = Number(process.env.ROUNDS || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// What the audit runs on a machine where no firewall service is active.
const PROGRAMS = [
  ['systemctl', ['is-active', 'ufw']], ['systemctl', ['is-active', 'firewalld']], ['systemctl', ['is-active', 'nftables']],
  ['systemctl', ['--version']], ['lsblk', ['-rno', 'TYPE']], ['dpkg-query', ['-W', '-f=${Status}', 'unattended-upgrades']],
  ['ss', ['-Hltnp']],
];

async function timeAudits(env) {
  const helper = await startHelper({ env });
  await helper.pair();
  try {
    const times = [];
    for (let r = 0; r < ROUNDS; r++) {
      const t = performance.now();
      const res = await helper.request('POST', '/v1/audit');
      times.push(performance.now() - t);
      if (res.status !== 200) throw new Error(`audit failed: ${res.status}`);
    }
    return median(times);
  } finally {
    await helper.stop();
  }
}

(async () => {
  const real = await timeAudits({});
  const sequential = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t = performance.now();
    for (const [program, args] of PROGRAMS) {
      try { execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], timeout: 15000 }); } catch { /* missing or failing: as the audit sees it */ }
    }
    sequential.push(performance.now() - t);
  }
  console.log(`audit with this machine's programs, median of ${ROUNDS}:`);
  console.log(`  POST /v1/audit:                          ${real.toFixed(0)} ms`);
  console.log(`  the same programs one by one from Node:  ${median(sequential).toFixed(0)} ms`);
  console.log(`  ratio (helper / one by one): ${(real / median(sequential)).toFixed(2)}`);

  const slow = (out) => `/bin/sleep 1; ${says(out)}`;
  const bin = fakePrograms(tempDir(), {
    systemctl: slow('inactive\n'),
    lsblk: slow('disk\n'),
    'dpkg-query': slow('install ok installed'),
    ss: slow(''),
  });
  const faked = await timeAudits({ PATH: bin.path });
  console.log(`audit with fake programs of 1 s each (slowest check 4 s, all checks 7 s), median of ${ROUNDS}:`);
  console.log(`  POST /v1/audit:  ${faked.toFixed(0)} ms`);
  console.log(`  ratio to the slowest check: ${(faked / 4000).toFixed(2)}; to the sum of the checks: ${(faked / 7000).toFixed(2)}`);
})();

'use strict';
// Runs the calling test file again inside a private network namespace where only the
// loopback device is up. Tests of the model runtime need its fixed ports (11434 for the
// user's runtime, 47035 for the bundled one), and the Isolated desktop's page its port
// 47021: in a namespace of their own they meet neither another test nor a program the
// machine really runs. Call it first thing:
//   require('../lib/netns').privateNetwork(__filename);
const { spawnSync } = require('node:child_process');

function privateNetwork(file) {
  if (process.env.QUOR_PRIVATE_NETWORK === '1') return;
  // The test runner's reporting settings travel in the environment and arguments, so the
  // inner run reports to the runner as this process would have.
  const run = spawnSync('unshare', ['--net', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"',
    process.execPath, ...process.execArgv, file], {
    stdio: 'inherit',
    env: { ...process.env, QUOR_PRIVATE_NETWORK: '1' },
  });
  if (run.error) console.error(`could not enter a private network: ${run.error.message}`);
  process.exit(run.status ?? 1);
}

module.exports = { privateNetwork };

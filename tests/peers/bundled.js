'use strict';
// An installation with a bundled model runtime beside the helper: the helper's program
// and, in runtime/ollama, a stand-in program that runs the fake runtime (model-runtime.js)
// on the port the helper gives it. Both are hard links, so the helper finds the stand-in
// beside its own program and /proc/<pid>/exe names the places of this installation.
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, BINARY, ROOT } = require('../lib/helper');

const STAND_IN = path.join(ROOT, 'build', 'fixtures', 'runtime_stand_in');

function place(from, to) {
  try { fs.linkSync(from, to); } catch { fs.copyFileSync(from, to); fs.chmodSync(to, 0o755); }
}

// Answers { binary, program, env }: start the helper from `binary` with `env` added.
// runs: false makes a stand-in that exits at once.
function bundledInstall({ runs = true } = {}) {
  const dir = tempDir('quor-bundled-');
  const binary = path.join(dir, 'quor-helper');
  const program = path.join(dir, 'runtime', 'ollama');
  fs.mkdirSync(path.dirname(program), { mode: 0o755 });
  place(BINARY, binary);
  place(STAND_IN, program);
  const env = runs ? { QUOR_STAND_IN_NODE: process.execPath, QUOR_STAND_IN_SCRIPT: path.join(__dirname, 'model-runtime.js') } : {};
  return { dir, binary, program, env };
}

module.exports = { bundledInstall };

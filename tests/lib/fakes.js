'use strict';
// Fake system programs for the helper to find first on PATH. Each fake is a small shell
// script; every run is logged as one line (its name and arguments) so tests can see what
// the helper asked, and a fake that stays running leaves its process id behind.
//
//   const bin = fakePrograms(dir, { lsblk: says('disk\ncrypt\n'), ss: hangs() });
//   startHelper({ env: { PATH: bin.path } })
const fs = require('node:fs');
const path = require('node:path');
const { BINARY, ROOT } = require('./helper');

const quote = (text) => `'${String(text).replace(/'/g, `'\\''`)}'`;

// Writes `out` to standard output and `err` to standard error, then exits with `code`.
function says(out = '', { err = '', code = 0 } = {}) {
  return `printf '%s' ${quote(out)}; printf '%s' ${quote(err)} >&2; exit ${code}`;
}

// Stays running long past any limit the helper sets.
function hangs() {
  return 'echo $$ >> "$FAKE_DIR/running.pids"; exec /bin/sleep 1000';
}

// Writes bytes that are not UTF-8.
function garbage() {
  return "printf '\\377\\376\\375 not text\\n'";
}

// A fake that answers by its arguments: cases maps "$*" to a script; `other` runs otherwise.
function byArgs(cases, other = says()) {
  const arms = Object.entries(cases).map(([args, script]) => `  ${quote(args)}) ${script} ;;`);
  return `case "$*" in\n${arms.join('\n')}\n  *) ${other} ;;\nesac`;
}

// A folder holding the fakes; `path` is a PATH made of it alone, so a program without a
// fake is missing. calls() lists the runs so far, pids() the ids of fakes that hung.
function fakePrograms(dir, programs) {
  const bin = path.join(dir, 'fakebin');
  fs.mkdirSync(bin, { recursive: true });
  const log = path.join(bin, 'calls.log');
  for (const [name, script] of Object.entries(programs)) {
    const text = `#!/bin/sh\nFAKE_DIR=${quote(bin)}\necho "${name} $*" >> "$FAKE_DIR/calls.log"\n${script}\n`;
    fs.writeFileSync(path.join(bin, name), text, { mode: 0o755 });
  }
  const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
  return {
    path: bin,
    calls: () => lines(log),
    pids: () => lines(path.join(bin, 'running.pids')).map(Number),
  };
}

// Whether a process is gone (or only waits, dead, for its parent to collect it).
function gone(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] === 'Z';
  } catch {
    return true;
  }
}

// Whether a process no longer exists at all: not even as a zombie waiting for its parent.
function reaped(pid) {
  return !fs.existsSync(`/proc/${pid}`);
}

// The helper's program in a new folder of its own under build/test-bins: a hard link on
// the build's own file system (a copy where linking is not possible), so that the running
// program's path, and what it looks for beside itself, is that folder.
function helperCopy(prefix = 'beside-') {
  const base = path.join(ROOT, 'build', 'test-bins');
  fs.mkdirSync(base, { recursive: true });
  const dir = fs.mkdtempSync(path.join(base, prefix));
  const binary = path.join(dir, 'quor-helper');
  try {
    fs.linkSync(BINARY, binary);
  } catch {
    fs.copyFileSync(BINARY, binary);
    fs.chmodSync(binary, 0o755);
  }
  return { dir, binary };
}

// A helper copy with a fake quor-wrap beside it that logs each start (its process id, then
// its arguments, one per line, and a blank line) and then stays open like a window until
// closed; with { window: false }, with no quor-wrap beside it at all. Start the helper with
// { binary }; close(pid) closes one window, cleanup() everything when done.
function besideFakeWrap({ window = true } = {}) {
  const { dir, binary } = helperCopy();
  const log = path.join(dir, 'wrap.log');
  if (window) {
    // Each window writes its whole record at once: two windows started together must not
    // mix their lines, and a record is only read once it is complete.
    fs.writeFileSync(path.join(dir, 'quor-wrap'),
      `#!/bin/sh\nrec=$$\nfor a in "$@"; do rec="$rec\n$a"; done\nprintf '%s\\n\\n' "$rec" >> ${quote(log)}\nexec /bin/sleep 300\n`,
      { mode: 0o755 });
  }
  const starts = () => {
    if (!fs.existsSync(log)) return [];
    const text = fs.readFileSync(log, 'utf8');
    const complete = text.lastIndexOf('\n\n');
    if (complete < 0) return [];
    return text.slice(0, complete).split('\n\n').filter(Boolean).map((block) => {
      const [pid, ...args] = block.split('\n');
      return { pid: Number(pid), args };
    });
  };
  const close = (pid) => { try { process.kill(pid, 'SIGTERM'); } catch { /* already closed */ } };
  return {
    binary,
    starts,
    close,
    cleanup() {
      for (const { pid } of starts()) close(pid);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { fakePrograms, says, hangs, garbage, byArgs, gone, reaped, helperCopy, besideFakeWrap };

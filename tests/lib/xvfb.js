'use strict';
// A private X display for tests of the native windows: Xvfb picks a free display number
// itself (the same as xvfb-run -a), and the helpers below drive it with xdotool, take
// screenshots with ImageMagick's import, and close windows as a window manager would.
//
//   const x = await startDisplay();
//   const helper = await startHelper({ args: [], env: x.env });
//   const [id] = await x.waitForWindow('Corvane OS');
//   await x.screenshot('desktop.png');
//   await x.close(id);
//   x.stop();
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT } = require('./helper');

const CLOSE_WINDOW = path.join(ROOT, 'build', 'fixtures', 'close_window');
const ARTIFACTS = path.join(ROOT, 'tests', 'artifacts');

// Fails when the command does; `xdotool search` alone exits 1 to say it found nothing.
function run(display, command, args) {
  const noneFound = command === 'xdotool' && args[0] === 'search';
  return new Promise((resolve, reject) => {
    execFile(command, args, { env: { ...process.env, DISPLAY: display } }, (err, stdout, stderr) => {
      if (err && !(noneFound && err.code === 1)) return reject(new Error(`${command} ${args.join(' ')}: ${stderr || err.message}`));
      resolve({ code: err ? err.code : 0, stdout });
    });
  });
}

class Display {
  constructor(proc, display) {
    this.proc = proc;
    this.display = display;
    // The environment of a program that should show its windows here.
    this.env = { DISPLAY: display, WAYLAND_DISPLAY: undefined };
  }

  // This process's environment with the display set, for a program started directly.
  programEnv(extra = {}) {
    const env = { ...process.env, ...this.env, ...extra };
    for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
    return env;
  }

  xdotool(...args) {
    return run(this.display, 'xdotool', args);
  }

  // Ids of the mapped windows whose title matches exactly.
  async windows(title) {
    const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const res = await this.xdotool('search', '--onlyvisible', '--name', `^${escaped}$`);
    return res.stdout.split('\n').filter(Boolean);
  }

  async waitForWindow(title, { timeout = 20000, count = 1 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const ids = await this.windows(title);
      if (ids.length >= count) return ids;
      if (Date.now() > deadline) throw new Error(`no visible window "${title}" after ${timeout} ms`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // Waits until no mapped window has this title (a killed program's window goes a moment
  // after the program).
  async waitForNoWindow(title, { timeout = 20000 } = {}) {
    const deadline = Date.now() + timeout;
    while ((await this.windows(title)).length) {
      if (Date.now() > deadline) throw new Error(`a window "${title}" is still there after ${timeout} ms`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async geometry(id) {
    const res = await this.xdotool('getwindowgeometry', '--shell', id);
    const g = Object.fromEntries(res.stdout.split('\n').filter(Boolean).map((l) => l.split('=')));
    return { x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
  }

  // One property of a window as xprop prints it.
  async property(id, name) {
    return (await run(this.display, 'xprop', ['-id', id, name])).stdout;
  }

  // Clicks at a point of the screen.
  async click(x, y) {
    await this.xdotool('mousemove', '--sync', String(x), String(y));
    await this.xdotool('click', '1');
  }

  // The whole screen as a PNG under tests/artifacts/ (kept for people to look at).
  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, name);
    await run(this.display, 'import', ['-window', 'root', file]);
    return file;
  }

  // How many distinct colours a screenshot holds: a blank screen has one.
  async colours(file) {
    const res = await run(this.display, 'identify', ['-format', '%k', file]);
    return Number(res.stdout);
  }

  // Takes screenshots until one shows a drawn page (many colours, not a blank window);
  // the last one is kept under its name.
  async waitForDrawing(name, { timeout = 20000, colours = 50 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const file = await this.screenshot(name);
      const seen = await this.colours(file);
      if (seen > colours) return file;
      if (Date.now() > deadline) throw new Error(`the screen still shows ${seen} colours after ${timeout} ms (${file})`);
      await new Promise((r) => setTimeout(r, 200));
    }
  }

  // The colour of one pixel of the screen, as "#rrggbb".
  async pixel(px, py) {
    const res = await run(this.display, 'import', ['-window', 'root', '-crop', `1x1+${px}+${py}`, '-depth', '8', 'txt:-']);
    const m = res.stdout.match(/#([0-9A-Fa-f]{6})/);
    return m ? `#${m[1].toLowerCase()}` : '';
  }

  async waitForPixel(px, py, colour, { timeout = 20000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const seen = await this.pixel(px, py);
      if (seen === colour) return;
      if (Date.now() > deadline) throw new Error(`the pixel at ${px},${py} is ${seen}, not ${colour}, after ${timeout} ms`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // What a window manager's close button does.
  close(id) {
    return run(this.display, CLOSE_WINDOW, [id]);
  }

  stop() {
    if (this.proc.exitCode === null) this.proc.kill('SIGTERM');
  }
}

// Starts Xvfb on a free display number with one screen of the given size.
function startDisplay({ width = 1280, height = 800 } = {}) {
  return new Promise((resolve, reject) => {
    // -noreset: by default the server resets when its last client leaves, and a program
    // that connects during the reset (a test's next helper, as the last one exits) is
    // refused and cannot open its window.
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(new Display(proc, `:${out.trim()}`));
    });
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${err}`)));
  });
}

module.exports = { startDisplay, ARTIFACTS };

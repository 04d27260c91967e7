// The sample host: the made-up machine the desktop shows until (or unless) it is paired
// with the helper. Every figure comes from one seeded generator, so the same start
// always draws the same numbers and screenshots stay repeatable.
(function () {
  'use strict';

  const SEED = 2611;
  const HISTORY = 60;

  // Mulberry32, kept in 32-bit integer arithmetic.
  let seed = SEED | 0;
  function draw() {
    seed = (seed + 0x6D2B79F5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), seed | 1);
    t = (t + Math.imul(t ^ (t >>> 7), t | 61)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }

  function walk(value, step, low, high) {
    return Math.max(low, Math.min(high, value + (draw() - 0.5) * step));
  }

  // Host names live under the reserved .test domain so they can never name a real machine.
  const fleet = [
    { name: 'edge-1.corvane.test', role: 'web', ms: 18 },
    { name: 'edge-2.corvane.test', role: 'web', ms: 24 },
    { name: 'cast.corvane.test', role: 'media', ms: 31 },
    { name: 'gate.corvane.test', role: 'api', ms: 22 },
    { name: 'forge.corvane.test', role: 'build', ms: 47 },
    { name: 'vault.corvane.test', role: 'backup', ms: 64 },
  ];

  const TREE = {
    '/': ['bin/', 'etc/', 'home/', 'opt/', 'srv/', 'usr/', 'var/'],
    '/srv': ['www/', 'models/', 'backups/', 'README.md'],
    '/srv/www': fleet.slice(0, 3).map((h) => h.name + '/'),
    '/srv/models': ['local-coder.gguf  (not installed in the web version)'],
    '/srv/backups': ['nightly-2026-11-27.tar.zst', 'nightly-2026-11-28.tar.zst'],
    '/home': ['cor/'],
    '~': ['bench/', 'Desktop/', 'Downloads/', 'notes.md'],
    '~/bench': ['corvane-os/', 'dunmarrow/', 'vexhold/', 'cor-music/', 'README.md'],
    '~/Desktop': [],
    '~/Downloads': [],
  };

  const FILES = {
    '/srv/README.md': [
      '# /srv on the sample host',
      'Everything here is made up. The web version of Corvane OS cannot see your files;',
      'the local helper (W2) and the native distro will show the real ones.',
    ].join('\n'),
    '~/bench/README.md': [
      '# ~/bench',
      'Where the code lives. In the web version these folders are names only.',
    ].join('\n'),
    '~/notes.md': [
      '- W0: the shell, the console, three apps, five themes.',
      '- Next: you pick the look.',
    ].join('\n'),
  };

  const COMMITS = [
    ['c41e9a2', 'shell: windows snap to halves with Alt+[ and Alt+]'],
    ['9b07d1f', 'console: the same commands in Terminal and the drop-down'],
    ['5e2a8c0', 'themes: Sunset Circuit, Phosphor, Bone and Gloss'],
    ['1f6b3d4', 'monitor: demo hosts and a 60-second history'],
    ['77ad019', 'build: one offline file, fonts inside'],
  ];

  const started = Date.now();
  const figures = { cpu: 22, ram: 41, net: 3.2, threat: 12 };
  const cpuHist = [];
  const ramHist = [];

  for (let i = 0; i < HISTORY; i++) {
    figures.cpu = walk(figures.cpu, 14, 6, 78);
    figures.ram = walk(figures.ram, 3, 30, 62);
    cpuHist.push(figures.cpu);
    ramHist.push(figures.ram);
  }

  function norm(path) {
    let p = String(path === undefined || path === null ? '~' : path).trim();
    if (p === '') p = '~';
    if (p === '/home/cor' || p === '/home/cor/') p = '~';
    else if (p.startsWith('/home/cor/')) p = '~/' + p.slice('/home/cor/'.length);
    if (p.length > 1) p = p.replace(/\/+$/, '');
    return p;
  }

  // Own-property lookups only: a path such as "constructor" names nothing.
  function own(table, key) {
    return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  }

  const host = {
    id: 'sample',
    real: false,
    user: 'cor',
    machine: 'vane',
    stats() {
      return {
        cpu: figures.cpu,
        ram: figures.ram,
        net: figures.net,
        threat: figures.threat,
        uptime: Math.floor((Date.now() - started) / 1000),
        cpuHist: cpuHist.slice(),
        ramHist: ramHist.slice(),
      };
    },
    hosts() {
      return fleet.map((h) => ({ name: h.name, role: h.role, ms: h.ms }));
    },
    gitLog() {
      return COMMITS.map((c) => c.slice());
    },
    ls(path) {
      const p = norm(path);
      const folder = own(TREE, p);
      if (folder) return folder;
      if (own(FILES, p) !== undefined) return null;
      return undefined;
    },
    cat(path) {
      return own(FILES, norm(path));
    },
    norm,
  };

  function tick() {
    // The helper host's real figures have taken over: these stand still meanwhile.
    if (OS.host !== host) return;
    figures.cpu = walk(figures.cpu, 14, 6, 78);
    figures.ram = walk(figures.ram, 3, 30, 62);
    figures.net = walk(figures.net, 2, 0.4, 12);
    figures.threat = Math.round(walk(figures.threat, 6, 4, 38));
    cpuHist.push(figures.cpu);
    ramHist.push(figures.ram);
    if (cpuHist.length > HISTORY) cpuHist.shift();
    if (ramHist.length > HISTORY) ramHist.shift();
    for (const h of fleet) h.ms = Math.round(walk(h.ms, 8, 9, 140));
    OS.emit('tick', host.stats());
  }

  OS.host = host;
  setInterval(tick, 1000);
})();

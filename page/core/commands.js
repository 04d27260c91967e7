// The command table shared by the drop-down console, the sample Terminal and the
// launcher's run line, with the line splitter and the runner. Each front end passes its
// own output object (io): kind, print(text, class), clear(), and maybe close() and history.
(function () {
  'use strict';

  const t = (key, values) => OS.t(key, values);

  // The skull mark in text for neofetch: bone as "#", the left eye as ">", the right
  // eye's line as "_".
  const SKULL = [
    '   ########   ',
    ' ############ ',
    '##############',
    '##############',
    '#>   ####    #',
    '# >  ####    #',
    '#  > ####    #',
    '# >  ####    #',
    '#>   ####____#',
    '######  ######',
    ' #####  ##### ',
    '  ##########  ',
    '  # # ## # #  ',
    '  # # ## # #  ',
    '  #        #  ',
  ];

  const BLANK = /\s/;

  // Words with the offset just past each, so `ask` can take the rest of the line as typed.
  function tokens(line) {
    const out = [];
    const s = String(line);
    let i = 0;
    while (i < s.length) {
      while (i < s.length && BLANK.test(s[i])) i++;
      if (i >= s.length) break;
      const c = s[i];
      const close = c === '"' || c === "'" ? s.indexOf(c, i + 1) : -1;
      if (close !== -1) {
        out.push({ word: s.slice(i + 1, close), end: close + 1 });
        i = close + 1;
        continue;
      }
      const start = i;
      while (i < s.length && !BLANK.test(s[i])) i++;
      out.push({ word: s.slice(start, i), end: i });
    }
    return out;
  }

  function parse(line) {
    return tokens(line).map((tk) => tk.word);
  }

  // Calls fn with a value now, or once a promise of it settles: the sample host answers
  // at once and its output stays in step with the lines typed after it.
  function when(value, fn) {
    if (value && typeof value.then === 'function') return value.then(fn);
    return fn(value);
  }

  function message(err) {
    return err && err.message !== undefined ? err.message : String(err);
  }

  function available(cmd, io) {
    return !cmd.only || cmd.only === io.kind;
  }

  function lookup(name) {
    return Object.prototype.hasOwnProperty.call(commands, name) ? commands[name] : null;
  }

  function listFolder(args, io) {
    const path = args[0] || '~';
    return when(OS.host.ls(path), (names) => {
      if (names === undefined) return io.print(t('cmd.noSuch', { path }), 'err');
      if (names === null) return io.print(String(OS.host.norm(path)).split('/').pop());
      if (names.length) io.print(names.join('   '));
    });
  }

  function openApp(args, io) {
    const name = args.join(' ');
    const app = OS.findApp(name);
    if (!app) return io.print(t('cmd.noApp', { name: name || '?' }), 'err');
    io.print(t('cmd.opening', { app: OS.appTitle(app) }), 'ok');
    OS.wm.open(app.id);
    if (io.kind === 'console' && OS.console) OS.console.close();
  }

  function askModel(args, io) {
    const question = args[0] || '';
    if (!question) return io.print(t('ask.usage'));
    if (!OS.ai || !OS.ai.ready()) return io.print(t('ask.needHelper'), 'dim');
    let system = t('ask.system');
    if (OS.helper && OS.helper.info && OS.helper.info.os === 'linux') {
      system += ' ' + t('ask.onSystem', { os: 'Linux (bash)' });
    }
    io.print(t('ai.thinking'), 'dim');
    return Promise.resolve()
      .then(() => OS.ai.quick(system, question))
      .then(
        (answer) => { for (const l of String(answer).trim().split('\n')) io.print(l); },
        (err) => io.print(message(err), 'err'),
      );
  }

  function showTheme(args, io) {
    const word = args[0];
    if (!word || word.toLowerCase() === 'list') {
      for (const th of OS.themes) {
        const current = th.id === OS.state.theme;
        io.print((current ? '* ' : '  ') + th.id.padEnd(13) + OS.themeName(th), current ? 'accent' : 'out');
      }
      return;
    }
    const theme = OS.theme(word.toLowerCase());
    if (!theme) {
      return io.print(t('cmd.themeBad', { name: word, list: OS.themes.map((th) => th.id).join(', ') }), 'err');
    }
    OS.set('theme', theme.id);
    io.print(t('cmd.themeNow', { name: OS.themeName(theme) }), 'ok');
  }

  function switchLang(args, io) {
    const word = (args[0] || '').toLowerCase();
    const lang = word === 'en' || word === 'es' ? word : OS.state.lang === 'en' ? 'es' : 'en';
    OS.set('lang', lang);
    io.print(t('cmd.langNow', { name: lang === 'es' ? 'Español' : 'English' }), 'ok');
  }

  function serviceStatus(args, io) {
    if (OS.host.real) return io.print(t('cmd.useTerminal'), 'dim');
    // "systemctl status marlock" and "systemctl marlock" both name the unit.
    let unit = args.length > 1 ? args[1] : args[0] && args[0] !== 'status' ? args[0] : 'marlock';
    unit = unit.replace(/\.service$/, '') || 'marlock';
    const marlock = unit === 'marlock';
    return when(OS.host.stats(), (stats) => {
      io.print('● ' + unit + '.service - ' + (marlock ? 'MARLOCK front server' : unit), 'accent');
      io.print('     Loaded: loaded (/etc/systemd/system/' + unit + '.service; enabled)');
      io.print('     Active: active (running) for ' + Math.floor(stats.uptime / 60) + ' min', 'ok');
      if (marlock) {
        return when(OS.host.hosts(), (hosts) => {
          io.print('      Hosts: ' + hosts.length + ' (' + hosts.map((h) => h.name).join(', ') + ')');
          io.print('    Threats: score ' + Math.round(stats.threat) + ' / 100, inspect → score → ban → log');
          io.print(t('cmd.demo'), 'dim');
        });
      }
      io.print(t('cmd.demo'), 'dim');
    });
  }

  function gitLog(args, io) {
    if (OS.host.real) return io.print(t('cmd.useTerminal'), 'dim');
    if (args[0] !== 'log') return io.print('git: try git log', 'err');
    return when(OS.host.gitLog(), (commits) => {
      for (const [hash, subject] of commits) io.print(hash + '  ' + subject);
      io.print(t('cmd.demo'), 'dim');
    });
  }

  function neofetch(args, io) {
    const host = OS.host;
    return when(host.stats(), (s) => {
      const facts = [
        host.user + '@' + host.machine,
        '-'.repeat(16),
        'OS: ' + OS.name + ' ' + OS.version + ' (' + OS.stage + ')',
        'Host: ' + (host.real ? 'this machine, through the helper' : 'web, sample data'),
        'Theme: ' + OS.themeName(OS.theme(OS.state.theme)),
        'Shell: cvsh',
        'CPU: ' + Math.round(s.cpu) + '%   Memory: ' + Math.round(s.ram) + '%',
        'Uptime: ' + Math.floor(s.uptime / 60) + ' min',
      ];
      SKULL.forEach((row, i) => io.print(row.padEnd(16) + (facts[i] || ''), i === 0 ? 'accent' : 'out'));
    });
  }

  function reboot(args, io) {
    // The boot screen arrives with its own script; without it there is nothing to restart.
    if (typeof OS.reboot !== 'function') throw new Error('no boot screen in this build');
    io.print(t('cmd.rebooting'), 'ok');
    setTimeout(() => OS.reboot(), 300);
  }

  const clear = (args, io) => io.clear();

  const commands = {
    help: {
      help: 'help.help',
      run(args, io) {
        io.print(t('cmd.helpHead'), 'accent');
        for (const name of Object.keys(commands)) {
          const cmd = commands[name];
          if (!cmd.hidden && available(cmd, io)) io.print('  ' + name.padEnd(12) + t(cmd.help));
        }
      },
    },
    clear: { help: 'help.clear', run: clear },
    ask: { help: 'help.ask', run: askModel },
    cls: { help: 'help.clear', hidden: true, run: clear },
    ls: { help: 'help.ls', run: listFolder },
    dir: { help: 'help.ls', hidden: true, run: listFolder },
    cat: {
      help: 'help.cat',
      run(args, io) {
        const path = args[0];
        if (!path) return io.print('cat: ' + t('cmd.noSuch', { path: '?' }), 'err');
        return when(OS.host.cat(path), (text) => {
          if (text !== undefined && text !== null) {
            if (text !== '') for (const l of String(text).split('\n')) io.print(l);
            return;
          }
          return when(OS.host.ls(path), (names) => {
            io.print(t(Array.isArray(names) ? 'cmd.isDir' : 'cmd.noSuch', { path }), 'err');
          });
        });
      },
    },
    open: { help: 'help.open', run: openApp },
    apps: {
      help: 'help.apps',
      run(args, io) {
        for (const app of OS.apps()) io.print('  ' + app.id.padEnd(10) + OS.appTitle(app));
      },
    },
    theme: { help: 'help.theme', run: showTheme },
    lang: { help: 'help.lang', run: switchLang },
    systemctl: { help: 'help.systemctl', run: serviceStatus },
    git: { help: 'help.git', run: gitLog },
    whoami: { help: 'help.whoami', run: (args, io) => io.print(OS.host.user) },
    date: { help: 'help.date', run: (args, io) => io.print(new Date().toString()) },
    uname: {
      help: 'help.uname',
      run(args, io) {
        if (!args.includes('-a')) return io.print(OS.name);
        io.print(OS.name + ' ' + OS.version + ' (' + OS.stage + ') ' + OS.host.machine + ' web ' + navigator.platform);
      },
    },
    echo: { help: 'help.echo', run: (args, io) => io.print(args.join(' ')) },
    history: {
      help: 'help.history',
      run(args, io) {
        (io.history || []).forEach((line, i) => io.print(String(i + 1).padEnd(4) + line));
      },
    },
    neofetch: { help: 'help.neofetch', run: neofetch },
    reboot: { help: 'help.reboot', run: reboot },
    exit: { help: 'help.exit', only: 'terminal', run: (args, io) => { if (io.close) io.close(); } },
  };

  // Runs one typed line. Failures are printed, never thrown to the front end; the
  // returned promise settles once a waiting command has printed its answer.
  function run(line, io) {
    const text = String(line === undefined || line === null ? '' : line).trim();
    if (!text) return Promise.resolve();
    if (Array.isArray(io.history)) io.history.push(text);
    const words = tokens(text);
    const name = words[0].word.toLowerCase();
    let args = words.slice(1).map((tk) => tk.word);
    if (name === 'ask') {
      // The question goes as typed: apostrophes and quotes stay.
      const rest = text.slice(words[0].end).replace(/^\s+/, '');
      args = rest ? [rest] : [];
    }
    let cmd = lookup(name);
    if (!cmd || !available(cmd, io)) {
      if (!args.length && OS.findApp(name)) {
        cmd = commands.open;
        args = [name];
      } else {
        io.print(t('cmd.unknown', { cmd: name }), 'err');
        return Promise.resolve();
      }
    }
    const fail = (err) => io.print(name + ': ' + message(err), 'err');
    try {
      const result = cmd.run(args, io);
      if (result && typeof result.then === 'function') return result.then(() => {}, fail);
    } catch (err) {
      fail(err);
    }
    return Promise.resolve();
  }

  OS.commands = commands;
  OS.parse = parse;
  OS.run = run;
})();

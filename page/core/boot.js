// The boot screen (a short power-on check of what this build and the browser report),
// reboot and power off. Every line speaks only of this build and of what the browser
// tells; none claims a machine the page cannot see.
(function () {
  'use strict';

  const t = (key, values) => OS.t(key, values);

  const FIRST_AT = 120;
  const STEP = 150;
  const RESULT_PAUSE = 40;
  const FINISH_PAUSE = 500;
  const REMOVE_AFTER = 420;
  const REBOOT_AFTER = 160;
  const WAKE_KEYS_AFTER = 400;
  const ISOLATED_PORT = '47021';

  let current = null; // { screen, timers, then, onKey }
  let off = null; // { screen, onKey }

  function motion() {
    return OS.state.motion !== false;
  }

  function isolated() {
    return OS.helper.available && window.location.port === ISOLATED_PORT;
  }

  // Memory as the browser reports it (GiB, coarse): "8192 MB"; cores likewise.
  function cpuLine() {
    const cores = navigator.hardwareConcurrency || '?';
    const gib = navigator.deviceMemory;
    const mem = gib ? gib * 1024 + ' MB' : t('boot.unknown');
    return t('boot.cpu', { cores, mem });
  }

  function lines() {
    const app = OS.helper.available;
    const iso = isolated();
    const stage = iso ? t('boot.stageIso') : app ? t('boot.stageApp') : t('about.stage');
    const OK = 'OK';
    return [
      { text: 'CORVANE OS ' + OS.version + ' // ' + stage, cls: 'hi' },
      { text: t(app ? 'boot.firmwareApp' : 'boot.firmware'), cls: 'dim' },
      { text: '', cls: 'out' },
      { text: cpuLine(), cls: 'out', result: OK },
      { text: t('boot.fonts'), cls: 'out', result: OK },
      { text: t('boot.themes', { n: OS.themes.length }), cls: 'out', result: OK },
      { text: t('boot.apps', { n: OS.apps(true).length }), cls: 'out', result: OK },
      { text: t(iso ? 'boot.hostIso' : app ? 'boot.hostHelper' : 'boot.host'), cls: 'out', result: OK },
      { text: t('boot.model'), cls: 'out', result: t(iso ? 'boot.modelIso' : app ? 'boot.modelApp' : 'boot.modelNone') },
      { text: t('boot.network'), cls: 'out', result: t(iso ? 'boot.networkIso' : 'boot.networkNone') },
      { text: '', cls: 'out' },
      { text: t('boot.start'), cls: 'hi' },
    ];
  }

  function osRoot() {
    return document.getElementById('os');
  }

  function boot(then) {
    if (current) finish();
    const all = lines();
    const log = OS.h('div.boot-log');
    const fill = OS.h('i');
    const skip = OS.h('button.boot-skip', { type: 'button', text: t('boot.skip'), on: { click: () => finish() } });
    const screen = OS.h('div.boot', { role: 'status', 'aria-live': 'polite' }, [
      OS.h('div.boot-inner', [
        OS.h('div.boot-skull', { html: OS.skull() }),
        log,
        OS.h('div.boot-bar', [fill]),
      ]),
      OS.h('div.boot-foot', [skip, OS.h('span.boot-hint', { text: t('boot.hint') })]),
    ]);
    // Enter, Space and Escape end the boot and go no further: not to the skip button's
    // own click, not to the desktop.
    const onKey = (e) => {
      if (e.key !== 'Escape' && e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      finish();
    };
    current = { screen, timers: [], then: typeof then === 'function' ? then : null, onKey };
    document.documentElement.classList.add('is-booting');
    osRoot().appendChild(screen);
    skip.focus({ preventScroll: true });
    window.addEventListener('keydown', onKey, true);

    const step = motion() ? STEP : 0;
    let at = FIRST_AT;
    all.forEach((line, i) => {
      current.timers.push(setTimeout(() => {
        const p = OS.h('p.' + line.cls, { text: line.text });
        if (line.result !== undefined) p.appendChild(OS.h('span.boot-ok', { text: ' ... ' + line.result }));
        log.appendChild(p);
        fill.style.transform = 'scaleX(' + (i + 1) / all.length + ')';
      }, at));
      at += step + (line.result !== undefined ? RESULT_PAUSE : 0);
    });
    current.timers.push(setTimeout(() => finish(), at + FINISH_PAUSE));
  }

  function finish() {
    const run = current;
    if (!run) return;
    current = null;
    for (const id of run.timers) clearTimeout(id);
    window.removeEventListener('keydown', run.onKey, true);
    run.screen.classList.add('is-done');
    document.documentElement.classList.remove('is-booting');
    if (motion()) setTimeout(() => run.screen.remove(), REMOVE_AFTER);
    else run.screen.remove();
    if (run.then) run.then();
  }

  function clearDesk() {
    if (OS.shell) {
      OS.shell.closeMenu();
      OS.shell.hideLauncher();
    }
    if (OS.console) OS.console.close();
    OS.wm.closeAll();
  }

  function reboot() {
    clearDesk();
    setTimeout(() => boot(), REBOOT_AFTER);
  }

  function wake() {
    if (!off) return;
    const was = off;
    off = null;
    document.removeEventListener('keydown', was.onKey, true);
    was.screen.remove();
    boot();
  }

  function shutdown() {
    clearDesk();
    if (off) return;
    const shown = Date.now();
    const screen = OS.h('div.off', { tabindex: '0', on: { click: wake } }, [
      OS.h('div.off-skull', { html: OS.skull() }),
      OS.h('p.off-title', { text: t('off.title') }),
      OS.h('p.off-hint', { text: t('off.hint') }),
    ]);
    // The key that chose power off must not wake the desktop again at once.
    const onKey = (e) => {
      if (Date.now() - shown < WAKE_KEYS_AFTER) return;
      // The waking key stays here: it must not also press the boot screen's skip button.
      e.preventDefault();
      wake();
    };
    off = { screen, onKey };
    osRoot().appendChild(screen);
    screen.focus({ preventScroll: true });
    document.addEventListener('keydown', onKey, true);
  }

  OS.boot = boot;
  OS.reboot = reboot;
  OS.shutdown = shutdown;
})();

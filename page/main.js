// Start-up. TEMPORARY: until the shell and the boot screen arrive, this only paints the
// stored theme, puts a bare window layer on the desktop and mounts the console, so the
// window manager and the console can be used (and tested) on their own.
(function () {
  'use strict';
  OS.applyTheme(OS.state.theme);
  document.documentElement.classList.toggle('no-motion', OS.state.motion === false);
  document.documentElement.classList.toggle('no-blur', OS.state.blur === false);
  const wins = OS.h('div.wins#wins');
  document.getElementById('os').appendChild(OS.h('main.desk#desk', [wins]));
  OS.wm.mount(wins);
  OS.console.mount();
})();

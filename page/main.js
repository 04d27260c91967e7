// Start-up: for now only the stored theme, so the page paints in its colours.
(function () {
  'use strict';
  OS.applyTheme(OS.state.theme);
})();

// The five themes and how one is applied: tokens as custom properties on the root
// element, plus the data-theme attribute that the stylesheet's per-theme rules key on.
(function () {
  'use strict';

  const MONO = "'Geist Mono', ui-monospace, Menlo, Consolas, monospace";
  const SANS = "'Instrument Sans', system-ui, -apple-system, 'Segoe UI', sans-serif";
  const DISPLAY = "'Big Shoulders', 'Instrument Sans', system-ui, sans-serif";

  const THEMES = [
    {
      id: 'corvane',
      dark: true,
      name: { en: 'Corvane', es: 'Corvane' },
      note: {
        en: 'Ink, bone, phosphor green, hot pink. Square and loud.',
        es: 'Tinta, hueso, verde fósforo, rosa intenso. Cuadrado y fuerte.',
      },
      vars: {
        '--bg': '#050706',
        '--text': '#E9EDE8',
        '--muted': '#8C978F',
        '--line': 'rgba(233,237,232,.14)',
        '--accent': '#39FF88',
        '--accent-2': '#FF2E88',
        '--on-accent': '#050706',
        '--win': '#0B0F0D',
        '--win-2': '#111714',
        '--bar': '#050706',
        '--title': '#0B0F0D',
        '--title-active': '#121A16',
        '--dock': 'rgba(5,7,6,.92)',
        '--pop': '#0B0F0D',
        '--tile': '#111714',
        '--radius': '0px',
        '--radius-sm': '0px',
        '--blur': '0px',
        '--shadow-win': '6px 6px 0 rgba(255,46,136,.55)',
        '--shadow-active': '8px 8px 0 #FF2E88',
        '--shadow-pop': '5px 5px 0 #FF2E88',
        '--ok': '#39FF88',
        '--warn': '#FFD23F',
        '--bad': '#FF2E88',
        '--font-ui': SANS,
        '--font-display': DISPLAY,
        '--font-mono': MONO,
        '--title-font': MONO,
      },
    },
    {
      id: 'sunset',
      dark: true,
      name: { en: 'Sunset Circuit', es: 'Sunset Circuit' },
      note: {
        en: 'Cor Music’s world: teal and coral over a purple night.',
        es: 'El mundo de Cor Music: turquesa y coral sobre una noche morada.',
      },
      vars: {
        '--bg': '#25123F',
        '--text': '#FBEFFF',
        '--muted': '#C3A9D9',
        '--line': 'rgba(255,255,255,.16)',
        '--accent': '#2DE2E6',
        '--accent-2': '#FF3860',
        '--on-accent': '#1A0B2E',
        '--win': 'rgba(32,14,56,.86)',
        '--win-2': 'rgba(52,22,84,.7)',
        '--bar': 'rgba(26,11,46,.72)',
        '--title': 'rgba(40,17,70,.9)',
        '--title-active': 'linear-gradient(90deg, rgba(45,226,230,.22), rgba(255,56,96,.26))',
        '--dock': 'rgba(30,12,52,.62)',
        '--pop': 'rgba(34,14,60,.94)',
        '--tile': 'linear-gradient(160deg, #3B1C66, #1F0D38)',
        '--radius': '14px',
        '--radius-sm': '9px',
        '--blur': '16px',
        '--shadow-win': '0 18px 50px rgba(8,0,20,.55)',
        '--shadow-active': '0 0 0 1px rgba(45,226,230,.35), 0 22px 60px rgba(255,56,96,.28)',
        '--shadow-pop': '0 16px 40px rgba(8,0,20,.6)',
        '--ok': '#2DE2E6',
        '--warn': '#FF9E5E',
        '--bad': '#FF3860',
        '--font-ui': SANS,
        '--font-display': DISPLAY,
        '--font-mono': MONO,
        '--title-font': SANS,
      },
    },
    {
      id: 'phosphor',
      dark: true,
      name: { en: 'Phosphor', es: 'Fósforo' },
      note: {
        en: 'An old green screen: one colour, scanlines, all type in mono.',
        es: 'Una pantalla verde antigua: un color, líneas de barrido, todo en monoespaciada.',
      },
      vars: {
        '--bg': '#020A04',
        '--text': '#5CFF9D',
        '--muted': '#2E9E5C',
        '--line': 'rgba(92,255,157,.28)',
        '--accent': '#5CFF9D',
        '--accent-2': '#B6FFD2',
        '--on-accent': '#020A04',
        '--win': '#031007',
        '--win-2': '#05170A',
        '--bar': '#020A04',
        '--title': '#031007',
        '--title-active': '#5CFF9D',
        '--dock': '#020A04',
        '--pop': '#031007',
        '--tile': '#031007',
        '--radius': '0px',
        '--radius-sm': '0px',
        '--blur': '0px',
        '--shadow-win': '0 0 0 1px rgba(92,255,157,.35)',
        '--shadow-active': '0 0 0 1px #5CFF9D, 0 0 28px rgba(92,255,157,.25)',
        '--shadow-pop': '0 0 0 1px #5CFF9D',
        '--ok': '#5CFF9D',
        '--warn': '#D8FF5C',
        '--bad': '#FF6B6B',
        '--font-ui': MONO,
        '--font-display': MONO,
        '--font-mono': MONO,
        '--title-font': MONO,
      },
    },
    {
      id: 'bone',
      dark: false,
      name: { en: 'Bone', es: 'Hueso' },
      note: {
        en: 'The light one: bone paper, ink type, hard shadows.',
        es: 'El claro: papel hueso, tinta, sombras duras.',
      },
      vars: {
        '--bg': '#E9EDE8',
        '--text': '#0B0F0D',
        '--muted': '#5B655E',
        '--line': 'rgba(11,15,13,.16)',
        '--accent': '#0A8F47',
        '--accent-2': '#D81B6A',
        '--on-accent': '#F5F7F4',
        '--win': '#F5F7F4',
        '--win-2': '#ECEFEB',
        '--bar': '#F5F7F4',
        '--title': '#ECEFEB',
        '--title-active': '#0B0F0D',
        '--dock': 'rgba(245,247,244,.94)',
        '--pop': '#F5F7F4',
        '--tile': '#FFFFFF',
        '--radius': '2px',
        '--radius-sm': '2px',
        '--blur': '0px',
        '--shadow-win': '5px 5px 0 rgba(11,15,13,.22)',
        '--shadow-active': '7px 7px 0 #0B0F0D',
        '--shadow-pop': '5px 5px 0 #0B0F0D',
        '--ok': '#0A8F47',
        '--warn': '#B7791F',
        '--bad': '#D81B6A',
        '--font-ui': SANS,
        '--font-display': DISPLAY,
        '--font-mono': MONO,
        '--title-font': MONO,
      },
    },
    {
      id: 'gloss',
      dark: true,
      name: { en: 'Gloss', es: 'Brillo' },
      note: {
        en: 'Our take on the glossy 2000s: smoked glass, gel buttons, aurora light.',
        es: 'Nuestra versión de los brillantes 2000: cristal ahumado, botones de gel, luz de aurora.',
      },
      vars: {
        '--bg': '#06131F',
        '--text': '#EAF6FF',
        '--muted': '#9DB6C9',
        '--line': 'rgba(255,255,255,.2)',
        '--accent': '#3EF2B5',
        '--accent-2': '#4FC3FF',
        '--on-accent': '#04210F',
        '--win': 'rgba(24,52,76,.5)',
        '--win-2': 'rgba(255,255,255,.08)',
        '--bar': 'rgba(10,26,40,.5)',
        '--title': 'linear-gradient(180deg, rgba(255,255,255,.22) 0%, rgba(255,255,255,.08) 49%, rgba(255,255,255,.02) 51%, rgba(255,255,255,.06) 100%)',
        '--title-active': 'linear-gradient(180deg, rgba(255,255,255,.55) 0%, rgba(255,255,255,.2) 48%, rgba(62,242,181,.1) 52%, rgba(62,242,181,.32) 100%)',
        '--dock': 'rgba(255,255,255,.1)',
        '--pop': 'rgba(12,30,46,.88)',
        '--tile': 'linear-gradient(180deg, rgba(255,255,255,.32), rgba(255,255,255,.08) 50%, rgba(0,0,0,.18))',
        '--radius': '12px',
        '--radius-sm': '8px',
        '--blur': '22px',
        '--shadow-win': '0 24px 60px rgba(0,0,0,.5), inset 0 1px 0 rgba(255,255,255,.25)',
        '--shadow-active': '0 0 0 1px rgba(62,242,181,.45), 0 30px 80px rgba(0,0,0,.6), 0 0 40px rgba(62,242,181,.18), inset 0 1px 0 rgba(255,255,255,.35)',
        '--shadow-pop': '0 20px 50px rgba(0,0,0,.55), inset 0 1px 0 rgba(255,255,255,.3)',
        '--ok': '#3EF2B5',
        '--warn': '#FFD36B',
        '--bad': '#FF6B8B',
        '--font-ui': SANS,
        '--font-display': DISPLAY,
        '--font-mono': MONO,
        '--title-font': SANS,
      },
    },
  ];

  function theme(id) {
    return THEMES.find((t) => t.id === id) || null;
  }

  function themeName(t) {
    if (!t) return '';
    return t.name[OS.state.lang] || t.name.en;
  }

  // An unknown id falls back to the first theme. Every theme sets the same tokens, so
  // nothing of the previous one survives.
  function applyTheme(id) {
    const t = theme(id) || THEMES[0];
    const root = document.documentElement;
    for (const name of Object.keys(t.vars)) root.style.setProperty(name, t.vars[name]);
    root.setAttribute('data-theme', t.id);
    root.style.colorScheme = t.dark ? 'dark' : 'light';
    return t;
  }

  OS.themes = THEMES;
  OS.theme = theme;
  OS.themeName = themeName;
  OS.applyTheme = applyTheme;
})();

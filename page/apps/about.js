// About: the product's mark, name, version and credits. Opened from the skull menu and
// the desktop menu; it keeps out of the dock, the launcher's list and the desktop.
(function () {
  'use strict';

  const t = (key, values) => OS.t(key, values);
  const h = (spec, props, kids) => OS.h(spec, props, kids);

  function open(win) {
    const box = h('div.about');
    win.body.appendChild(box);

    function draw() {
      // The name's first word takes the accent: "Corvane" and then the rest.
      const space = OS.name.indexOf(' ');
      const first = space < 0 ? OS.name : OS.name.slice(0, space);
      box.textContent = '';
      box.append(
        h('div.about-skull', { html: OS.skull() }),
        h('h1.about-name', [h('span', { text: first }), space < 0 ? '' : OS.name.slice(space)]),
        h('p.about-ver', { text: OS.version + ' · ' + t('about.stage') }),
        h('p.about-tag', { text: t('about.tag') }),
        h('p.about-made', { text: t('about.made') }),
        h('p.about-keys', { text: t('about.keys') }),
      );
    }

    draw();
    return { refresh: draw };
  }

  OS.registerApp({
    id: 'about',
    title: { en: 'About', es: 'Acerca de' },
    icon: OS.icons.about,
    category: 'system',
    hidden: true,
    single: true,
    size: { w: 440, h: 360, minW: 360, minH: 300 },
    open,
  });
})();

// The three apps: the main window, and the hidden message and compose windows it opens.
const ICON = OS.pix([
  '############',
  '##........##',
  '#.#......#.#',
  '#..#....#..#',
  '#...#..#...#',
  '#....##....#',
  '#..........#',
  '############',
]);

OS.registerApp({
  id: 'mail',
  title: { en: 'Mail', es: 'Correo' },
  icon: ICON,
  category: 'apps',
  pinned: true,
  aliases: ['email', 'inbox', 'correo'],
  size: { w: 1040, h: 620, minW: 620, minH: 360 },
  open: openMain,
});

OS.registerApp({
  id: 'mail-message',
  title: { en: 'Message', es: 'Mensaje' },
  icon: ICON,
  category: 'apps',
  hidden: true,
  size: { w: 720, h: 600, minW: 380, minH: 260 },
  open: openMessageWindow,
});

OS.registerApp({
  id: 'mail-compose',
  title: { en: 'New message', es: 'Mensaje nuevo' },
  icon: ICON,
  category: 'apps',
  hidden: true,
  size: { w: 640, h: 520, minW: 380, minH: 300 },
  open: openCompose,
});

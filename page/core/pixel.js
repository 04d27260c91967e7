// Icons drawn from rows of text as small crisp SVGs whose colours are custom
// properties, so they follow the theme; the skull mark; the ready-made icons.
(function () {
  'use strict';

  const FILLS = {
    '#': 'var(--ic1, currentColor)',
    'o': 'var(--ic2, var(--accent))',
    'x': 'var(--ic3, var(--accent-2))',
  };

  function isEmpty(ch) {
    return ch === '.' || ch === ' ';
  }

  // One rectangle per run of equal pixels on a row, joined per character in the order
  // the characters first occur: Map from character to path data.
  function runs(rows) {
    const paths = new Map();
    rows.forEach((row, y) => {
      let x = 0;
      while (x < row.length) {
        const ch = row[x];
        let n = 1;
        while (x + n < row.length && row[x + n] === ch) n++;
        if (!isEmpty(ch)) paths.set(ch, (paths.get(ch) || '') + `M${x} ${y}h${n}v1h-${n}z`);
        x += n;
      }
    });
    return paths;
  }

  function size(rows) {
    return { w: rows.reduce((m, r) => Math.max(m, r.length), 0), h: rows.length };
  }

  function pix(rows, label) {
    const { w, h } = size(rows);
    const named = label !== undefined && label !== null && label !== '';
    let svg = `<svg viewBox="0 0 ${w} ${h}" shape-rendering="crispEdges" ` +
      (named ? `role="img" aria-label="${OS.esc(label)}"` : 'aria-hidden="true"') + ' focusable="false">';
    for (const [ch, d] of runs(rows)) svg += `<path fill="${FILLS[ch] || 'currentColor'}" d="${d}"/>`;
    return svg + '</svg>';
  }

  // `#` is the bone, `o` the eyes: a > down the left socket, a _ under the right one.
  const SKULL = [
    '...########...',
    '.############.',
    '##############',
    '##############',
    '#o...####....#',
    '#.o..####....#',
    '#..o.####....#',
    '#.o..####....#',
    '#o...####oooo#',
    '######..######',
    '.#####..#####.',
    '..##########..',
    '..#.#.##.#.#..',
    '..#.#.##.#.#..',
    '..#........#..',
  ];

  function skull(extra) {
    const paths = runs(SKULL);
    const cls = extra ? 'skull ' + OS.esc(extra) : 'skull';
    return `<svg class="${cls}" viewBox="0 0 14 15" shape-rendering="crispEdges" aria-hidden="true" focusable="false">` +
      `<path class="skull-bone" fill="var(--skull-bone, currentColor)" d="${paths.get('#')}"/>` +
      `<path class="skull-eye" fill="var(--skull-eye, var(--accent))" d="${paths.get('o')}"/></svg>`;
  }

  const ICON_ROWS = {
    terminal: ['############', '#..........#', '#.##.......#', '#..##......#', '#...##.....#', '#..##......#', '#.##..oooo.#', '#..........#', '############'],
    settings: ['..oo........', '##oo########', '..oo........', '............', '........oo..', '########oo##', '........oo..', '............', '.....oo.....', '#####oo#####', '.....oo.....'],
    monitor: ['#.........oo', '#.........oo', '#......oo.oo', '#......oo.oo', '#...oo.oo.oo', '#...oo.oo.oo', '#.x.oo.oo.oo', '############'],
    palette: ['..######..', '.#......#.', '#.oo..xx.#', '#.oo..xx.#', '#......###', '#.##..#...', '.#....#...', '..####....'],
    power: ['....##....', '.#..##..#.', '#...##...#', '#........#', '#........#', '.#......#.', '..######..'],
    reboot: ['..######.o', '.#......oo', '#.....oooo', '#.........', '#........#', '.#......#.', '..######..'],
  };

  const icons = {};
  for (const name of Object.keys(ICON_ROWS)) icons[name] = pix(ICON_ROWS[name]);
  icons.about = skull();

  OS.pix = pix;
  OS.skull = skull;
  OS.icons = icons;
})();

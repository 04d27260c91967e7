// System Monitor: the host's figures (CPU, memory, network or load, uptime), a chart of
// the last minute, the open windows as processes and, on the sample host, the demo
// fleet. It draws only what OS.host gives and says whether the numbers are sample data
// or live from the helper; it never calls the helper itself.
(function () {
  'use strict';

  const t = (key, values) => OS.t(key, values);
  const h = (spec, props, kids) => OS.h(spec, props, kids);

  const GIB = 1073741824;
  const SAMPLE_RAM_GB = 16;
  const SLOW_MS = 100;
  // Made-up loads for the desktop's own two services; windows get theirs from a formula.
  const SERVICES = [['cvsh', '0.4%'], ['wm', '1.1%']];

  function num(v) {
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  }

  // 2h 5m from an hour up, else 7m 3s.
  function uptime(seconds) {
    const s = Math.max(0, Math.floor(num(seconds)));
    const m = Math.floor(s / 60);
    const hours = Math.floor(m / 60);
    return hours >= 1 ? hours + 'h ' + (m % 60) + 'm' : m + 'm ' + (s % 60) + 's';
  }

  function cores(stats, real) {
    if (real) return stats.cores ? stats.cores + ' cores' : '';
    return (navigator.hardwareConcurrency || 8) + ' cores';
  }

  function memory(stats, real) {
    if (real && num(stats.ramTotal) > 0) {
      return (num(stats.ramUsed) / GIB).toFixed(1) + ' / ' + (num(stats.ramTotal) / GIB).toFixed(1) + ' GB';
    }
    return (SAMPLE_RAM_GB * num(stats.ram) / 100).toFixed(1) + ' / ' + SAMPLE_RAM_GB + ' GB';
  }

  function card() {
    const c = { label: h('span.mc-label'), value: h('b.mc-value'), sub: h('small.mc-sub') };
    c.el = h('div.mc', [c.label, c.value, c.sub]);
    return c;
  }

  function table(heads) {
    return h('table.mon-table', [
      h('thead', [h('tr', heads.map((text) => h('th', { text })))]),
      h('tbody'),
    ]);
  }

  function fill(tbl, rows) {
    const body = tbl.tBodies[0];
    body.textContent = '';
    for (const cells of rows) body.appendChild(h('tr', cells.map((c) => h('td', [c]))));
  }

  function status(ms) {
    const slow = ms > SLOW_MS;
    return h('span.mon-status' + (slow ? '.is-warn' : '.is-ok'), [h('i'), t(slow ? 'mon.slow' : 'mon.ok')]);
  }

  function open(win) {
    const v = {
      banner: h('p.mon-banner'),
      cpu: card(),
      ram: card(),
      third: card(),
      up: card(),
      chartHead: h('div.mon-head'),
      chart: h('canvas.mon-chart'),
      procHead: h('div.mon-head'),
      hostHead: h('div.mon-head'),
    };
    v.procs = table(['', '', '']);
    v.hosts = table(['', '', '']);
    v.fleet = h('div.mon-col', [v.hostHead, v.hosts]);
    v.root = h('div.mon', [
      v.banner,
      h('div.mon-cards', [v.cpu.el, v.ram.el, v.third.el, v.up.el]),
      v.chartHead,
      v.chart,
      h('div.mon-cols', [h('div.mon-col', [v.procHead, v.procs]), v.fleet]),
    ]);
    win.body.appendChild(v.root);
    let last = null;

    function heads(tbl, words) {
      tbl.tHead.querySelectorAll('th').forEach((th, i) => { th.textContent = words[i]; });
    }

    function words() {
      const real = !!OS.host.real;
      v.banner.textContent = t(real ? 'mon.real' : 'mon.demo');
      v.banner.classList.toggle('is-real', real);
      v.root.classList.toggle('is-real', real);
      v.fleet.hidden = real;
      v.cpu.label.textContent = t('mon.cpu');
      v.ram.label.textContent = t('mon.ram');
      v.up.label.textContent = t('mon.uptime');
      v.chartHead.textContent = t('mon.history');
      v.procHead.textContent = t('mon.processes');
      v.hostHead.textContent = t('mon.hosts');
      heads(v.procs, [t('mon.name'), '', t('mon.load')]);
      heads(v.hosts, [t('mon.name'), t('mon.status'), t('mon.latency')]);
    }

    // The chart takes its size from the laid-out window: while the window is opening it
    // is drawn with the window's first frame, instead of making the browser lay the new
    // window out at once.
    let opening = true;
    function chart() {
      if (opening) return;
      const s = last || {};
      OS.spark(v.chart, [s.cpuHist || [], s.ramHist || []], { grid: true });
    }

    function figures(stats) {
      const s = stats || OS.host.stats();
      last = s;
      const real = !!OS.host.real;
      const cpu = num(s.cpu);
      v.cpu.value.textContent = Math.round(cpu) + '%';
      v.cpu.sub.textContent = cores(s, real);
      v.ram.value.textContent = Math.round(num(s.ram)) + '%';
      v.ram.sub.textContent = memory(s, real);
      if (real) {
        v.third.label.textContent = t('mon.load');
        v.third.value.textContent = num(s.load).toFixed(2);
        v.third.sub.textContent = '1 min';
      } else {
        v.third.label.textContent = t('mon.net');
        v.third.value.textContent = num(s.net).toFixed(1);
        v.third.sub.textContent = 'MB/s';
      }
      v.up.value.textContent = uptime(s.uptime);
      v.up.sub.textContent = 'cvsh';
      chart();

      const rows = SERVICES.map(([name, load]) => [name, t('mon.service'), load]);
      OS.wm.list().forEach((w, i) => {
        rows.push([OS.appTitle(w.app), t('mon.window'), (((i * 7 + cpu) % 9) + 0.3).toFixed(1) + '%']);
      });
      fill(v.procs, rows);
      if (!real) fill(v.hosts, OS.host.hosts().map((x) => [x.name, status(x.ms), x.ms + ' ms']));
    }

    function all() {
      words();
      figures();
    }

    const onTick = (stats) => figures(stats);
    OS.on('tick', onTick);
    OS.on('host', all);
    all();
    opening = false;
    requestAnimationFrame(chart);

    return {
      refresh: all,
      resize: chart,
      close() {
        OS.off('tick', onTick);
        OS.off('host', all);
      },
    };
  }

  OS.registerApp({
    id: 'monitor',
    title: { en: 'System Monitor', es: 'Monitor del sistema' },
    aliases: ['top', 'htop', 'monitor', 'marlock', 'fleet'],
    icon: OS.icons.monitor,
    category: 'system',
    pinned: true,
    single: true,
    size: { w: 720, h: 560, minW: 480, minH: 360 },
    open,
  });
})();

// The system widget (live figures, chart, commits; dragged by its header) and the small
// line chart OS.spark it shares with System Monitor.

const WIDGET_W = 288;
const WIDGET_H = 300;

const W = {};

function buildWidget() {
  const stat = (key) => {
    const label = h('span.wg-label');
    const value = h('b.wg-value');
    W[key + 'Label'] = label;
    W[key] = value;
    return h('div.wg-stat', [label, value]);
  };
  W.title = h('strong');
  W.badge = h('em.wg-demo');
  W.hide = h('button.wg-hide', { type: 'button', text: '×', on: { click: () => OS.set('widget', false) } });
  W.bar = h('header.wg-bar', { on: { pointerdown: startWidgetDrag } }, [h('span.wg-skull', { html: OS.skull() }), W.title, W.badge, W.hide]);
  W.spark = h('canvas.wg-spark', { width: 260, height: 54 });
  W.threatLabel = h('span');
  W.threat = h('span.wg-tv');
  W.meter = h('i');
  W.head = h('div.wg-head');
  W.commits = h('ul.wg-commits');
  W.el = h('aside.widget.pop#widget', { hidden: true }, [
    W.bar,
    h('div.wg-row', [stat('cpu'), stat('ram')]),
    W.spark,
    h('div.wg-threat', [h('div.wg-tl', [W.threatLabel, W.threat]), h('div.wg-meter', [W.meter])]),
    W.head,
    W.commits,
  ]);
  return W.el;
}

function widgetShown() {
  return OS.state.widget !== false;
}

function drawWidget() {
  W.el.hidden = !widgetShown();
  if (W.el.hidden) return;
  const host = OS.host;
  W.el.classList.toggle('is-real', !!host.real);
  W.title.textContent = t('widget.title');
  W.badge.textContent = t(host.real ? 'widget.live' : 'widget.demo');
  W.hide.setAttribute('aria-label', t('widget.hide'));
  W.hide.title = t('widget.hide');
  W.cpuLabel.textContent = t('widget.cpu');
  W.ramLabel.textContent = t('widget.ram');
  W.threatLabel.textContent = t('widget.threat');
  W.head.textContent = t('widget.commits') + ' · ~/bench/corvane-os';
  W.commits.textContent = '';
  const log = host.gitLog();
  for (const [hash, text] of (Array.isArray(log) ? log : []).slice(0, 3)) {
    W.commits.appendChild(h('li', [h('code', { text: hash }), ' ', text]));
  }
  placeWidget();
  drawFigures(host.stats());
}

function drawFigures(stats) {
  if (!W.el || W.el.hidden || !stats) return;
  const threat = Number(stats.threat) || 0;
  W.cpu.textContent = Math.round(stats.cpu) + '%';
  W.ram.textContent = Math.round(stats.ram) + '%';
  W.threat.textContent = Math.round(threat) + ' / 100';
  W.meter.style.transform = 'scaleX(' + clamp(threat / 100, 0, 1) + ')';
  spark(W.spark, [stats.cpuHist || [], stats.ramHist || []]);
}

function widgetBounds() {
  const bar = cssPx('--bar-h', 32);
  const dock = cssPx('--dock-h', 92);
  const w = W.el.offsetWidth || WIDGET_W;
  const hgt = W.el.offsetHeight || WIDGET_H;
  const left0 = window.innerWidth - 20 - w;
  const top0 = bar + 20;
  return {
    minX: -left0,
    maxX: 20,
    minY: -(top0 - bar),
    maxY: Math.max(0, window.innerHeight - dock - top0 - hgt),
  };
}

function clampOffset(p) {
  const b = widgetBounds();
  return { x: clamp(p.x, b.minX, b.maxX), y: clamp(p.y, b.minY, b.maxY) };
}

function applyOffset(p) {
  W.el.style.transform = p ? 'translate(' + p.x + 'px, ' + p.y + 'px)' : '';
}

function storedOffset() {
  const p = OS.store.get('widgetPos', null);
  return validPlace(p) ? { x: p.x, y: p.y } : null;
}

function placeWidget() {
  if (!W.el) return;
  const p = storedOffset();
  applyOffset(p ? clampOffset(p) : null);
}

function startWidgetDrag(e) {
  if (e.button !== 0 || e.target.closest('button')) return;
  e.preventDefault();
  const start = clampOffset(storedOffset() || { x: 0, y: 0 });
  const sx = e.clientX;
  const sy = e.clientY;
  const id = e.pointerId;
  let at = start;
  const onMove = (ev) => {
    if (ev.pointerId !== id) return;
    at = clampOffset({ x: start.x + ev.clientX - sx, y: start.y + ev.clientY - sy });
    applyOffset(at);
  };
  const onEnd = (ev) => {
    if (ev.pointerId !== id) return;
    W.bar.removeEventListener('pointermove', onMove);
    W.bar.removeEventListener('pointerup', onEnd);
    W.bar.removeEventListener('pointercancel', onEnd);
    OS.store.set('widgetPos', at);
  };
  W.bar.addEventListener('pointermove', onMove);
  W.bar.addEventListener('pointerup', onEnd);
  W.bar.addEventListener('pointercancel', onEnd);
  try {
    W.bar.setPointerCapture(id);
  } catch (err) {
    // The pointer is already gone.
  }
}

// The line chart.

function themeColour(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// Series of values from 0 to 100 as lines; {grid: true} adds three guide lines.
function spark(canvas, series, options) {
  if (!canvas) return;
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth || canvas.width / ratio;
  const hgt = canvas.clientHeight || canvas.height / ratio;
  if (!w || !hgt) return;
  const bw = Math.round(w * ratio);
  if (canvas.width !== bw) {
    canvas.width = bw;
    canvas.height = Math.round(hgt * ratio);
  }
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(canvas.width / w, 0, 0, canvas.height / hgt, 0, 0);
  ctx.clearRect(0, 0, w, hgt);
  if (options && options.grid) {
    ctx.strokeStyle = themeColour('--line');
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let i = 1; i <= 3; i++) {
      const y = Math.floor(hgt * i / 4) + 0.5;
      ctx.moveTo(0, y);
      ctx.lineTo(w, y);
    }
    ctx.stroke();
  }
  const colours = [themeColour('--accent'), themeColour('--accent-2')];
  (series || []).forEach((values, k) => {
    if (!Array.isArray(values) || values.length < 2) return;
    const n = values.length;
    const colour = colours[k % 2];
    ctx.beginPath();
    values.forEach((v, i) => {
      const x = i / (n - 1) * w;
      const y = hgt - 2 - (Number(v) || 0) / 100 * (hgt - 4);
      if (i) ctx.lineTo(x, y);
      else ctx.moveTo(x, y);
    });
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1.6;
    ctx.stroke();
    if (k === 0) {
      ctx.lineTo(w, hgt);
      ctx.lineTo(0, hgt);
      ctx.closePath();
      ctx.globalAlpha = 0.12;
      ctx.fillStyle = colour;
      ctx.fill();
      ctx.globalAlpha = 1;
    }
  });
}

// Desktop icons: one per visible app, dragged on an 8 px grid, places kept in storage.

const ICON_START = 20;
const ICON_STEP = 104;
const ICON_BOX = 96;
const ICON_DRAG = 4;
const GRID = 8;

let selectedIcon = null;
// Where each icon stands now, by app id.
const shownAt = new Map();
// A label's height changes as the fonts arrive or a window's text size changes: the
// icons are placed again when one does.
const iconSizes = typeof ResizeObserver === 'function' ? new ResizeObserver(() => placeIcons()) : null;

function iconPlaces() {
  const places = OS.store.get('icons', {});
  return places && typeof places === 'object' && !Array.isArray(places) ? places : {};
}

function validPlace(p) {
  return p && typeof p === 'object' && Number.isFinite(p.x) && Number.isFinite(p.y);
}

function moveIcon(icon, p) {
  icon.style.transform = 'translate(' + p.x + 'px, ' + p.y + 'px)';
}

// Nearest multiple of the grid that still lies inside [0, max].
function toGrid(v, max) {
  let r = Math.round(v / GRID) * GRID;
  if (r > max) r -= GRID;
  return Math.max(0, r);
}

function startIconDrag(icon, app, start, e) {
  if (e.button !== 0) return;
  selectedIcon = app.id;
  for (const other of el.icons.querySelectorAll('.desk-icon')) other.classList.toggle('is-sel', other === icon);
  const sx = e.clientX;
  const sy = e.clientY;
  const id = e.pointerId;
  const maxX = () => Math.max(0, el.icons.clientWidth - ICON_BOX);
  const maxY = () => Math.max(0, el.icons.clientHeight - ICON_BOX);
  let begun = false;
  let at = start;
  const onMove = (ev) => {
    if (ev.pointerId !== id) return;
    const dx = ev.clientX - sx;
    const dy = ev.clientY - sy;
    if (!begun && Math.abs(dx) + Math.abs(dy) < ICON_DRAG) return;
    begun = true;
    at = { x: clamp(start.x + dx, 0, maxX()), y: clamp(start.y + dy, 0, maxY()) };
    moveIcon(icon, at);
  };
  const onEnd = (ev) => {
    if (ev.pointerId !== id) return;
    icon.removeEventListener('pointermove', onMove);
    icon.removeEventListener('pointerup', onEnd);
    icon.removeEventListener('pointercancel', onEnd);
    if (!begun) return;
    const place = { x: toGrid(at.x, maxX()), y: toGrid(at.y, maxY()) };
    moveIcon(icon, place);
    const places = iconPlaces();
    places[app.id] = place;
    OS.store.set('icons', places);
  };
  icon.addEventListener('pointermove', onMove);
  icon.addEventListener('pointerup', onEnd);
  icon.addEventListener('pointercancel', onEnd);
  try {
    icon.setPointerCapture(id);
  } catch (err) {
    // The pointer is already gone: nothing to follow.
  }
}

function drawIcons() {
  keepingFocus(el.icons, drawIconButtons);
}

function drawIconButtons() {
  const layer = el.icons;
  layer.textContent = '';
  for (const app of OS.apps()) {
    const icon = h('button.desk-icon', {
      type: 'button',
      'data-app': app.id,
      on: {
        dblclick: () => openApp(app.id),
        keydown(e) {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          openApp(app.id);
        },
        pointerdown(e) {
          // From where it shows, which for a place stored on a bigger screen is not the
          // stored place.
          const now = shownAt.get(app.id);
          startIconDrag(icon, app, { x: now.x, y: now.y }, e);
        },
      },
    }, [h('span.tile', { html: app.icon || '' }), h('span.desk-label', { text: OS.appTitle(app) })]);
    if (selectedIcon === app.id) icon.classList.add('is-sel');
    layer.appendChild(icon);
  }
  placeIcons();
  if (iconSizes) {
    iconSizes.disconnect();
    for (const icon of layer.children) iconSizes.observe(icon);
  }
}

// Icons the user has not moved stand in columns from the top left, ICON_STEP apart, or
// further where a label takes two or three lines; one that would pass the bottom of the
// layer starts a new column to the right, so every icon stays in reach. Every icon takes
// its turn, so a moved one leaves its cell empty. A place stored on a bigger screen is
// kept, and shown inside this one, as far in as a drag may take an icon.
function placeIcons() {
  const layer = el.icons;
  const icons = [...layer.querySelectorAll('.desk-icon')];
  const bottom = layer.clientHeight;
  const maxX = Math.max(0, layer.clientWidth - ICON_BOX);
  const maxY = Math.max(0, bottom - ICON_BOX);
  const heights = icons.map((icon) => icon.offsetHeight);
  const places = iconPlaces();
  let x = ICON_START;
  let y = ICON_START;
  icons.forEach((icon, i) => {
    if (y > ICON_START && bottom > 0 && y + heights[i] > bottom) {
      x += ICON_STEP;
      y = ICON_START;
    }
    const app = icon.getAttribute('data-app');
    const stored = places[app];
    const place = validPlace(stored) ? { x: clamp(stored.x, 0, maxX), y: clamp(stored.y, 0, maxY) } : { x, y };
    shownAt.set(app, place);
    moveIcon(icon, place);
    y += Math.max(ICON_STEP, heights[i] + ICON_STEP - ICON_BOX);
  });
}

function resetIcons() {
  OS.store.set('icons', {});
  if (el.icons) drawIcons();
}

// Dragging a window by its title bar and resizing it from its sides and corners.

function capture(el, id) {
  try {
    el.setPointerCapture(id);
  } catch (e) {
    // A pointer that is already gone: the gesture ends at its first up or cancel.
  }
}

// Follows one pointer until it lifts; move and end get the pointer events.
function follow(el, down, move, end) {
  const id = down.pointerId;
  const onMove = (e) => { if (e.pointerId === id) move(e); };
  const onEnd = (e) => {
    if (e.pointerId !== id) return;
    el.removeEventListener('pointermove', onMove);
    el.removeEventListener('pointerup', onEnd);
    el.removeEventListener('pointercancel', onEnd);
    end(e);
  };
  el.addEventListener('pointermove', onMove);
  el.addEventListener('pointerup', onEnd);
  el.addEventListener('pointercancel', onEnd);
  capture(el, id);
}

function startDrag(win, e) {
  if (e.button !== 0 || e.target.closest('.win-btn')) return;
  const sx = e.clientX;
  const sy = e.clientY;
  const start = rectOf(win);
  let ox = win.x;
  let oy = win.y;
  let begun = false;
  let unsnapped = false;
  follow(win.bar, e, (ev) => {
    const dx = ev.clientX - sx;
    const dy = ev.clientY - sy;
    if (!begun) {
      if (Math.abs(dx) + Math.abs(dy) < DRAG_START) return;
      begun = true;
      if (win.state === 'max' || win.state === 'snap') {
        // Back to its own size, keeping the grabbed point of the bar under the pointer.
        const ratio = (sx - win.x) / win.w;
        const prev = win.prev || { w: DEFAULT_W, h: DEFAULT_H };
        win.w = prev.w;
        win.h = prev.h;
        win.state = 'normal';
        ox = sx - win.w * ratio;
        oy = win.y;
        win.el.classList.remove('is-max');
        drawBar(win);
        unsnapped = true;
      }
      document.body.classList.add('is-dragging');
    }
    win.x = ox + dx;
    win.y = oy + dy;
    keepInside(win);
    place(win);
  }, () => {
    document.body.classList.remove('is-dragging');
    const r = rectOf(win);
    if (begun && (unsnapped || r.x !== start.x || r.y !== start.y)) emitWindows();
  });
}

function startResize(win, handle, e) {
  if (e.button !== 0 || win.state === 'max' || win.shaded) return;
  e.preventDefault();
  e.stopPropagation();
  focus(win);
  const sx = e.clientX;
  const sy = e.clientY;
  const r = rectOf(win);
  const a = area();
  const edge = handle.getAttribute('data-edge') || '';
  document.body.classList.add('is-resizing');
  win.state = 'normal';
  follow(handle, e, (ev) => {
    const dx = ev.clientX - sx;
    const dy = ev.clientY - sy;
    for (const side of edge) {
      if (side === 'e') {
        win.w = clamp(r.w + dx, win.minW, a.x + a.w - r.x);
      } else if (side === 's') {
        win.h = clamp(r.h + dy, win.minH, a.y + a.h - r.y);
      } else if (side === 'w') {
        win.x = clamp(r.x + dx, a.x, r.x + r.w - win.minW);
        win.w = r.w + (r.x - win.x);
      } else if (side === 'n') {
        win.y = clamp(r.y + dy, a.y, r.y + r.h - win.minH);
        win.h = r.h + (r.y - win.y);
      }
    }
    place(win);
    callResize(win);
  }, () => {
    document.body.classList.remove('is-resizing');
    win.el.classList.remove('is-max');
    drawBar(win);
    emitWindows();
  });
}

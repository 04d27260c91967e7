// OS.isolated: the desktop's two ways to work, Connected and Isolated. The Modes panel
// (used by Settings and Setup) draws the helper's Isolated status record with its
// buttons and the choice of the mode the app opens in; `inside` tells the Isolated
// guest's own desktop apart. Words live in this module's own small table.
(function () {
  'use strict';

  const STATUS_PATH = '/v1/isolated';
  const POLL_BUSY = 700;
  const POLL_RUNNING = 4000;
  // Where the Isolated system is downloaded from, as the first-use texts name it.
  const DOWNLOAD_HOST = 'corvane.example';

  const WORDS = {
    modes: ['Modes', 'Modos'],
    intro: ['Two ways to work, in the same app. Switch any time.', 'Dos formas de trabajar, en la misma app. Cambia cuando quieras.'],
    con: ['Connected', 'Conectado'],
    conText: [
      'This desktop, on this computer: your files, your terminal, your apps. What you have open now.',
      'Este escritorio, en este ordenador: tus archivos, tu terminal, tus apps. Lo que tienes abierto ahora.',
    ],
    iso: ['Isolated', 'Aislado'],
    isoText: [
      "Our own Linux in a walled-off space on this computer, in its own window: its own disk and files, no network, and no way into this computer's files. For work you want kept apart. Models still run on this computer; only your prompts cross.",
      'Nuestro propio Linux en un espacio cerrado de este ordenador, en su propia ventana: su propio disco y archivos, sin red y sin acceso a los archivos de este ordenador. Para el trabajo que quieres aparte. Los modelos siguen en este ordenador; solo cruzan tus preguntas.',
    ],
    off: ['Off.', 'Apagado.'],
    starting: ['Starting…', 'Arrancando…'],
    notYet: [
      'Not on this computer yet. The first time you open it, it comes from ' + DOWNLOAD_HOST + ': {mb} MB, checked before use.',
      'Aún no está en este ordenador. La primera vez que lo abras llega desde ' + DOWNLOAD_HOST + ': {mb} MB, comprobado antes de usarlo.',
    ],
    notYetNoSize: [
      'Not on this computer yet. The first time you open it, it comes from ' + DOWNLOAD_HOST + ', checked before use.',
      'Aún no está en este ordenador. La primera vez que lo abras llega desde ' + DOWNLOAD_HOST + ', comprobado antes de usarlo.',
    ],
    getting: ['Getting the Isolated system: {got} of {all} MB…', 'Descargando el sistema Aislado: {got} de {all} MB…'],
    getOpen: ['Get it and open ({mb} MB)', 'Descargar y abrir ({mb} MB)'],
    getOpenNoSize: ['Get it and open', 'Descargar y abrir'],
    ready: ['Running, in its own window.', 'En marcha, en su propia ventana.'],
    readyIn: ['Running, in its own window (started in {s} s).', 'En marcha, en su propia ventana (arrancó en {s} s).'],
    failed: ["It didn't start: {e}", 'No arrancó: {e}'],
    open: ['Open Isolated', 'Abrir Aislado'],
    show: ['Show its window', 'Mostrar su ventana'],
    stop: ['Shut it down', 'Apagarlo'],
    startWith: ['When the app starts, open', 'Al iniciar la app, abrir'],
    disk: [
      "Its disk: {s}, in the app's settings folder. Your files there stay when you shut it down.",
      'Su disco: {s}, en la carpeta de ajustes de la app. Tus archivos ahí se quedan al apagarlo.',
    ],
    'windows-later': [
      'Isolated is coming to Windows (through WSL2). For now it runs on Macs with Apple silicon.',
      'Aislado llegará a Windows (con WSL2). Por ahora funciona en Macs con Apple silicon.',
    ],
    'linux-later': [
      'Isolated is coming to Linux. For now it runs on Macs with Apple silicon.',
      'Aislado llegará a Linux. Por ahora funciona en Macs con Apple silicon.',
    ],
    'intel-later': [
      'Intel Macs need their own build of the Isolated system; it is coming. For now it runs on Macs with Apple silicon.',
      'Los Mac Intel necesitan su propia versión del sistema Aislado; llegará. Por ahora funciona en Macs con Apple silicon.',
    ],
    'no-hypervisor': [
      "This computer's hypervisor is off or missing, so Isolated can't run here.",
      'El hipervisor de este ordenador está apagado o no existe, así que Aislado no puede funcionar aquí.',
    ],
    'no-runner': ["This copy of the app doesn't include the Isolated runner.", 'Esta copia de la app no incluye el arranque de Aislado.'],
    'no-image': ["The Isolated system isn't on this computer yet.", 'El sistema Aislado aún no está en este ordenador.'],
  };

  // The first occurrence of each {name} given in `values` is filled.
  const t = OS.ownWords(WORDS);

  function inside() {
    return !!(OS.helper && OS.helper.info && OS.helper.info.isolated === true);
  }

  function available() {
    return !!(OS.helper && OS.helper.paired && OS.host && OS.host.real) && !inside();
  }

  function request(body) {
    const init = {
      method: body === undefined ? 'GET' : 'POST',
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + OS.store.get('helperToken', '') },
    };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return fetch(STATUS_PATH, init).then((res) => res.text().then((text) => {
      const reply = JSON.parse(text);
      if (res.ok) return reply;
      const err = new Error(reply && typeof reply.error === 'string' && reply.error ? reply.error : 'HTTP ' + res.status);
      err.status = res.status;
      throw err;
    }));
  }

  function status() {
    return request();
  }

  const megabytes = (bytes) => Math.round(bytes / 1e6);
  const gigabytes = (bytes) => (bytes / 1e9).toFixed(1) + ' GB';

  function stateLine(s) {
    if (s.blocker) return t(s.blocker);
    switch (s.phase) {
      case 'getting':
        return t('getting', { got: s.got ? megabytes(s.got.got) : 0, all: s.got ? megabytes(s.got.total) : '…' });
      case 'starting':
        return t('starting');
      case 'ready':
        return typeof s.seconds === 'number' && s.seconds !== 0 ? t('readyIn', { s: s.seconds }) : t('ready');
      case 'failed':
        return t('failed', { e: s.error || '' });
    }
    if (!s.image) return s.download ? t('notYet', { mb: megabytes(s.download.size) }) : t('notYetNoSize');
    return t('off');
  }

  function panel() {
    const h = OS.h;
    const box = h('div.iso', [h('p.set-note', '…')]);
    let timer = null; // keeps its last value once cleared: "a poll was ever scheduled"
    let closed = false;
    const left = () => !box.isConnected && timer !== null;

    function load() {
      if (left()) {
        closed = true;
        return;
      }
      status().then(draw, fail);
    }

    function fail(e) {
      box.textContent = '';
      box.appendChild(h('p.set-note.err', e.message));
    }

    function act(body) {
      request(body).then(draw, (e) => {
        load();
        fail(e);
      });
    }

    function buttons(s) {
      if (s.blocker) return [];
      const busy = s.phase === 'starting' || s.phase === 'getting';
      const start = () => act({ action: 'start' });
      let label = t('show');
      if (s.phase !== 'ready') {
        if (s.image) label = t('open');
        else if (s.download) label = t('getOpen', { mb: megabytes(s.download.size) });
        else label = t('getOpenNoSize');
      }
      const list = [h('button.btn.is-primary', { type: 'button', disabled: s.phase !== 'ready' && busy, on: { click: start } }, label)];
      if (s.phase === 'ready' || s.phase === 'starting') {
        list.push(h('button.btn', { type: 'button', on: { click: () => act({ action: 'stop' }) } }, t('stop')));
      }
      return list;
    }

    function isolatedExtra(s) {
      const line = h('p.iso-state', stateLine(s));
      if (s.phase === 'ready') line.classList.add('is-ready');
      else if (s.blocker || s.phase === 'failed') line.classList.add('is-off');
      const extra = [line];
      if (s.phase === 'getting' && s.got && s.got.total) {
        const fill = h('div');
        fill.style.width = Math.round((100 * s.got.got) / s.got.total) + '%';
        extra.push(h('div.md-bar', [fill]));
      }
      const list = buttons(s);
      if (list.length) extra.push(h('div.iso-btns', list));
      if (s.disk && !s.blocker) extra.push(h('p.iso-small', t('disk', { s: gigabytes(s.disk) })));
      return extra;
    }

    function card(key, on, text, extra) {
      return h('div.iso-mode' + (on ? '.is-on' : ''), { 'data-mode': key }, [h('b.iso-name', t(key)), h('p', text), ...extra]);
    }

    function startChoice(s) {
      const word = t('startWith');
      const choice = (mode, key) => {
        const on = s.start === mode;
        return h('button.su-choice' + (on ? '.is-on' : ''), {
          type: 'button',
          role: 'radio',
          'aria-checked': on ? 'true' : 'false',
          on: { click: () => act({ action: 'prefs', start: mode }) },
        }, t(key));
      };
      return [
        h('p.iso-label', word),
        h('div.iso-pick', { role: 'radiogroup', 'aria-label': word }, [choice('connected', 'con'), choice('isolated', 'iso')]),
      ];
    }

    function draw(s) {
      if (closed || left()) return;
      box.textContent = '';
      box.appendChild(h('p.set-note', t('intro')));
      box.appendChild(h('div.iso-modes', [
        card('con', true, t('conText'), []),
        card('iso', s.phase === 'ready', t('isoText'), isolatedExtra(s)),
      ]));
      if (!s.blocker) for (const el of startChoice(s)) box.appendChild(el);
      clearTimeout(timer);
      if (s.phase === 'starting' || s.phase === 'getting') timer = setTimeout(load, POLL_BUSY);
      else if (s.phase === 'ready') timer = setTimeout(load, POLL_RUNNING);
    }

    load();
    return box;
  }

  OS.isolated = { t, inside, available, status, panel };
})();

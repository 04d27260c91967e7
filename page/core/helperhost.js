// OS.helper and the helper host: pairs the page with the helper that served it, keeps
// the bearer token in browser storage, and once paired puts real figures, real files
// and real terminal tickets in OS.host in place of the sample host. Only the document
// the helper serves carries the build flag; the browser-only build keeps a bare
// OS.helper and the sample host.
(function () {
  'use strict';

  const HISTORY = 60;
  const POLL_EVERY = 1000;
  // "pair=" and eight letters, at the start of the fragment or after "&".
  const PAIR_IN_FRAGMENT = /(^|&)pair=([A-Za-z]{8})/;

  const helper = {
    available: window.QUOR_TARGET === 'helper',
    paired: false,
    error: '',
    info: null,
  };
  OS.helper = helper;
  if (!helper.available) return;

  // The code leaves the address before any later script can read it or the history
  // can keep it; it lives on only in this closure until the one /v1/pair request.
  const addressCode = takeCodeFromAddress();

  const sample = OS.host;
  const started = Date.now();
  const cpuHist = [];
  const ramHist = [];
  let figures = null;

  function takeCodeFromAddress() {
    const hash = window.location.hash;
    const fragment = hash.startsWith('#') ? hash.slice(1) : hash;
    const m = PAIR_IN_FRAGMENT.exec(fragment);
    if (!m) return '';
    const at = m.index + m[1].length;
    let rest = fragment.slice(0, at) + fragment.slice(at + 'pair='.length + 8);
    if (rest.startsWith('&')) rest = rest.slice(1);
    const loc = window.location;
    const url = loc.pathname + loc.search + (rest ? '#' + rest : '');
    try {
      window.history.replaceState(window.history.state, '', url);
    } catch (e) {
      // An address the history refuses to rewrite: the code is still used only once.
    }
    return m[2];
  }

  function token() {
    const v = OS.store.get('helperToken', '');
    return typeof v === 'string' ? v : '';
  }

  function httpError(status, reply) {
    const words = reply && typeof reply.error === 'string' && reply.error ? reply.error : 'HTTP ' + status;
    const err = new Error(words);
    err.status = status;
    return err;
  }

  // The one request path of this module: same origin, never cached, the token only in
  // the Authorization header.
  function api(path, body) {
    const init = {
      method: body === undefined ? 'GET' : 'POST',
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + token() },
    };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then((res) => res.text().then((text) => {
      let reply;
      try {
        reply = JSON.parse(text);
      } catch (e) {
        reply = {};
      }
      if (reply === null || typeof reply !== 'object') reply = {};
      if (res.status < 200 || res.status > 299) throw httpError(res.status, reply);
      return reply;
    }));
  }

  function norm(path) {
    let p = String(path === undefined || path === null ? '~' : path).trim();
    if (p === '') p = '~';
    if (p.length > 1) p = p.replace(/\/+$/, '');
    return p;
  }

  function query(path) {
    return '?path=' + encodeURIComponent(norm(path));
  }

  function missing(err, statuses) {
    if (err && statuses.includes(err.status)) return undefined;
    throw err;
  }

  function num(v) {
    const n = Number(v);
    return v !== null && Number.isFinite(n) ? n : 0;
  }

  const host = {
    id: 'helper',
    real: true,
    user: 'you',
    machine: 'this machine',
    stats() {
      if (figures) return Object.assign({}, figures, { cpuHist: cpuHist.slice(), ramHist: ramHist.slice() });
      return {
        cpu: 0,
        ram: 0,
        net: 0,
        threat: 0,
        uptime: Math.floor((Date.now() - started) / 1000),
        cpuHist: [],
        ramHist: [],
      };
    },
    hosts() {
      return [];
    },
    gitLog() {
      return [];
    },
    norm,
    list(path) {
      return api('/v1/fs/list' + query(path));
    },
    // A folder's visible names, folders ending in "/"; nothing for a place the helper
    // will not show (outside home) or that is not a folder.
    ls(path) {
      return host.list(path).then(
        (reply) => (Array.isArray(reply.items) ? reply.items : [])
          .filter((item) => !item.hidden)
          .map((item) => item.name + (item.dir ? '/' : '')),
        (err) => missing(err, [403, 404]),
      );
    },
    cat(path) {
      return api('/v1/fs/read' + query(path)).then((reply) => reply.text, (err) => missing(err, [404]));
    },
    // The text with the file's own home form, by which two spellings of one file
    // (~/a, /home/me/a) are known to be the same file.
    read(path) {
      return api('/v1/fs/read' + query(path)).then(
        (reply) => ({ path: typeof reply.path === 'string' ? reply.path : norm(path), text: reply.text }),
        (err) => missing(err, [404]),
      );
    },
    write(path, text) {
      return api('/v1/fs/write', { path, text });
    },
    ptyTicket() {
      return api('/v1/pty/ticket', {}).then((reply) => reply.ticket);
    },
  };

  function poll() {
    if (OS.host !== host) return;
    api('/v1/stats').then((reply) => {
      // A reply that lands after the pairing ended is stale.
      if (OS.host !== host) return;
      const cpu = num(reply.cpu);
      const ram = num(reply.ram);
      cpuHist.push(cpu);
      ramHist.push(ram);
      if (cpuHist.length > HISTORY) cpuHist.shift();
      if (ramHist.length > HISTORY) ramHist.shift();
      figures = {
        cpu,
        ram,
        net: 0,
        threat: 0,
        uptime: num(reply.uptime),
        cores: num(reply.cores),
        ramUsed: num(reply.ramUsed),
        ramTotal: num(reply.ramTotal),
        load: num(reply.load),
      };
      OS.emit('tick', host.stats());
    }, (err) => {
      if (err && err.status === 401 && OS.host === host) fallBack();
    });
  }

  function switchToHelper() {
    helper.paired = true;
    helper.error = '';
    OS.host = host;
    return api('/v1/whoami').then((info) => {
      helper.info = info;
      if (typeof info.user === 'string' && info.user) host.user = info.user;
      if (typeof info.host === 'string' && info.host) host.machine = info.host;
      OS.emit('host', host);
      poll();
    });
  }

  function fallBack() {
    helper.paired = false;
    helper.info = null;
    OS.store.set('helperToken', '');
    OS.host = sample;
    OS.emit('host', sample);
  }

  function pair(code) {
    return fetch('/v1/pair', {
      method: 'POST',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code }),
    })
      .then((res) => res.json().then((reply) => {
        if (res.status < 200 || res.status > 299) throw httpError(res.status, reply);
        OS.store.set('helperToken', typeof reply.token === 'string' ? reply.token : '');
        return switchToHelper();
      }))
      .catch((err) => {
        helper.error = err && err.message ? err.message : String(err);
        OS.emit('host', OS.host);
        throw err;
      });
  }

  function unpair() {
    return api('/v1/unpair', {}).then(fallBack, fallBack);
  }

  function stoppedNotice() {
    document.body.textContent = '';
    document.body.appendChild(OS.h('div.off', [
      OS.h('p.off-title', { text: OS.t('set.helperQuitDone') }),
      OS.h('p.off-hint', { text: OS.t('set.helperQuitAgain') }),
    ]));
  }

  function quit() {
    return api('/v1/quit', {}).then(stoppedNotice, stoppedNotice);
  }

  const swallow = () => {};

  // A stored token comes first: the native window opens the page with a fresh code at
  // every start, and a browser that is still paired leaves that code unused.
  function start() {
    if (token()) {
      return switchToHelper().catch((err) => {
        if (!err || err.status !== 401) return;
        fallBack();
        if (addressCode) return pair(addressCode).catch(swallow);
      });
    }
    if (addressCode) return pair(addressCode).catch(swallow);
    return Promise.resolve();
  }

  helper.pair = pair;
  helper.unpair = unpair;
  helper.quit = quit;
  helper.ready = start().then(swallow, swallow);

  setInterval(poll, POLL_EVERY);
})();

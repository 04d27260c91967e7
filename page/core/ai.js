// OS.ai and OS.aiPanel: every app's one door to language models. OS.ai lists the models
// the helper offers, remembers the model choices, keeps the hosted-model key through the
// helper, picks a sensible default and runs a chat as a stream; OS.aiPanel is the small
// answer box an app drops into a window. Nothing here talks to a model directly.
(function () {
  'use strict';

  const t = (key, values) => OS.t(key, values);
  const h = (spec, props, kids) => OS.h(spec, props, kids);

  // Model families the default pick trusts, in order of preference.
  const FAMILIES = [(n) => n.startsWith('qwen2.5:'), (n) => n.startsWith('llama3'), (n) => n.startsWith('mistral'), (n) => n.startsWith('qwen3:')];
  // A chosen local model may take at most this share of the machine's memory.
  const MEMORY_SHARE = 0.35;
  const DEFAULT_MEMORY = 8e9;
  // "-", "*", "•" or digits and "." or ")", then white space.
  const BULLET = /^(?:[-*•]|\d+[.)])\s+/;
  const FENCE = '```';

  function ready() {
    return !!(OS.helper && OS.helper.paired && OS.host && OS.host.real);
  }

  // ---- requests --------------------------------------------------------------------

  function request(path, body, signal) {
    const token = OS.store.get('helperToken', '');
    const init = {
      method: body === undefined ? 'GET' : 'POST',
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + (typeof token === 'string' ? token : '') },
      signal,
    };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return fetch(path, init);
  }

  // The reply as JSON whatever its status; an object in every case.
  function parsed(res) {
    return res.text().then((text) => {
      try {
        const value = JSON.parse(text);
        return value !== null && typeof value === 'object' ? value : {};
      } catch (e) {
        return {};
      }
    });
  }

  // A reply outside 2xx: its `error` words, or "HTTP " and the status.
  function failure(res) {
    return parsed(res).then((reply) => {
      throw new Error(typeof reply.error === 'string' && reply.error ? reply.error : 'HTTP ' + res.status);
    });
  }

  function models() {
    if (!ready()) return Promise.resolve({ local: false, models: [] });
    return request('/v1/ai/models').then(parsed);
  }

  function keyInfo() {
    if (!ready()) return Promise.resolve({ set: false });
    return request('/v1/ai/key').then(parsed);
  }

  function setKey(key) {
    return request('/v1/ai/key', { key }).then((res) => (res.ok ? parsed(res) : failure(res)));
  }

  function model() {
    const id = OS.store.get('aiModel', '');
    return typeof id === 'string' ? id : '';
  }

  function setModel(id) {
    OS.store.set('aiModel', id);
  }

  // ---- the default pick -----------------------------------------------------------

  function memory() {
    const stats = OS.host && typeof OS.host.stats === 'function' ? OS.host.stats() : null;
    const total = stats ? Number(stats.ramTotal) : 0;
    return total > 0 ? total : DEFAULT_MEMORY;
  }

  const nameOf = (row) => (row && row.name !== undefined && row.name !== null ? String(row.name) : '');
  const sizeOf = (row) => Number(row && row.size) || 0;

  // The smallest row; the first of equals.
  function smallest(rows) {
    return rows.reduce((best, r) => (best === null || sizeOf(r) < sizeOf(best) ? r : best), null);
  }

  // A trusted family's largest model that fits in memory; else the smallest with a usable
  // licence; else the smallest local one; else the first of the pool (a Claude model
  // when nothing local is installed).
  function pick(rows, needTools) {
    let pool = Array.isArray(rows) ? rows.filter((r) => r && typeof r === 'object') : [];
    if (needTools) pool = pool.filter((r) => r.tools === true);
    const local = pool.filter((r) => r.provider === 'local')
      .map((r, i) => ({ r, i }))
      .sort((a, b) => sizeOf(b.r) - sizeOf(a.r) || a.i - b.i)
      .map((x) => x.r);
    const licensed = local.filter((r) => r.commercial !== false && !nameOf(r).includes('abliterated') && !nameOf(r).includes('embed'));
    const limit = MEMORY_SHARE * memory();
    for (const family of FAMILIES) {
      const row = licensed.find((r) => family(nameOf(r)) && sizeOf(r) <= limit);
      if (row) return row.id;
    }
    const row = smallest(licensed) || smallest(local) || pool[0];
    return row && typeof row.id === 'string' ? row.id : '';
  }

  // ---- chats ------------------------------------------------------------------------

  // Reads the answer's lines as they arrive; resolves with the whole text.
  function readAnswer(res, onText) {
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    let text = '';
    const finish = (value) => {
      reader.cancel().catch(() => {});
      return value;
    };
    // Handles one line; answers the whole text when the answer is over.
    const line = (raw) => {
      if (!raw) return undefined;
      const item = JSON.parse(raw);
      if (item === null || typeof item !== 'object') return undefined;
      if (item.error !== undefined) throw new Error(String(item.error));
      if (typeof item.d === 'string' && item.d) {
        text += item.d;
        if (onText) onText(text, item.d);
      }
      if (item.note !== undefined) {
        text += '\n\n_' + item.note + '_\n\n';
        if (onText) onText(text, '');
      }
      return item.done === true ? text : undefined;
    };
    const next = () => reader.read().then(({ done, value }) => {
      // The end of the body is the end of the answer; an unfinished last line is dropped.
      if (done) return text;
      const parts = (buffer + decoder.decode(value, { stream: true })).split('\n');
      buffer = parts.pop();
      for (const part of parts) {
        let over;
        try {
          over = line(part);
        } catch (err) {
          finish();
          throw err;
        }
        if (over !== undefined) return finish(over);
      }
      return next();
    });
    return next();
  }

  function chat(modelId, messages, onText) {
    const controller = new AbortController();
    const done = request('/v1/ai/chat', { model: modelId, messages }, controller.signal)
      .then((res) => (res.ok ? readAnswer(res, onText) : failure(res)));
    return { done, stop: () => controller.abort() };
  }

  // A short answer from the model quick answers prefer: the Assistant's when the helper
  // still offers it, else the default pick.
  function quick(system, question, onText) {
    return models().then((reply) => {
      const rows = Array.isArray(reply.models) ? reply.models : [];
      const stored = OS.store.get('assistantModel', '');
      const chosen = rows.some((r) => r && r.id === stored) ? stored : pick(rows, false);
      if (!chosen) throw new Error(t('ai.noModel'));
      return chat(chosen, [{ role: 'system', content: system }, { role: 'user', content: question }], onText).done;
    });
  }

  // ---- the answer panel ----------------------------------------------------------

  // Paragraphs and lists from a piece of text outside code fences, all of it as text.
  function prose(piece) {
    const out = [];
    const trimmed = piece.trim();
    if (!trimmed) return out;
    for (const para of trimmed.split(/\n{2,}/)) {
      const lines = para.split('\n').map((l) => l.trim()).filter(Boolean);
      if (!lines.length) continue;
      if (lines.every((l) => BULLET.test(l))) out.push(h('ul', lines.map((l) => h('li', { text: l.replace(BULLET, '') }))));
      else out.push(h('p', { text: lines.join(' ') }));
    }
    return out;
  }

  function render(into, text) {
    into.textContent = '';
    String(text).split(FENCE).forEach((piece, i) => {
      if (i % 2 === 0) {
        into.append(...prose(piece));
        return;
      }
      // Inside a fence: the first line is the language word.
      const nl = piece.indexOf('\n');
      let code = nl >= 0 ? piece.slice(nl + 1) : piece;
      if (code.endsWith('\n')) code = code.slice(0, -1);
      into.append(h('pre.aip-code', { text: code }));
    });
  }

  // The first closed fenced block, read as render shows it, when it holds one command:
  // that is what the Terminal gets typed (never run), and it is shown beside the button.
  function suggestedCommand(text) {
    const pieces = String(text).split(FENCE);
    for (let i = 1; i < pieces.length - 1; i += 2) {
      const nl = pieces[i].indexOf('\n');
      if (nl < 0 || !/^[a-z]*$/.test(pieces[i].slice(0, nl))) continue;
      const command = pieces[i].slice(nl + 1).replace(/\n$/, '').trim();
      return command && !/[\n`]/.test(command) ? command : '';
    }
    return '';
  }

  function aiPanel(parent, opts) {
    const o = opts || {};
    const body = h('div.aip-body', [h('p', { text: t('ai.thinking') })]);
    const acts = h('div.aip-acts');
    const el = h('div.aip', { role: 'status', 'aria-live': 'polite' }, [
      h('div.aip-top', [
        h('span.aip-title', { text: o.title || 'AI' }),
        h('span.aip-model'),
        h('button.aip-x', { type: 'button', text: '×', 'aria-label': t('win.close'), on: { click: () => el.remove() } }),
      ]),
      body,
      acts,
      h('p.aip-check', { text: t('ai.check') }),
    ]);
    parent.appendChild(el);
    return {
      el,
      text: (text) => render(body, text),
      error(message) {
        body.textContent = '';
        body.append(h('p.err', { text: String(message) }));
      },
      done(text) {
        render(body, text);
        acts.textContent = '';
        const command = suggestedCommand(text);
        if (!command || typeof o.onType !== 'function') return;
        const shown = h('code.aip-cmd.rv-text', {}, OS.reveal(command));
        const type = h('button.btn.is-primary', {
          type: 'button',
          text: t('ai.typeIt'),
          on: {
            click: () => {
              o.onType(command);
              el.remove();
            },
          },
        });
        // Type it wakes once the whole command has been in view, and a moment after it appears.
        acts.append(shown, type, h('span.aip-note', { text: t('ai.typeNote') }), OS.reveal.guard(type, [shown]).note);
      },
    };
  }

  OS.ai = { ready, model, setModel, models, keyInfo, setKey, pick, quick, chat };
  OS.aiPanel = aiPanel;
})();

// The Assistant window: pick a model that can use tools, ask, and watch the run: the
// model's text, a row per tool step with how it ended, and a card for every file write
// or Terminal line that waits for the person's yes. Runs happen in the helper
// (/v1/agent/chat); this window draws their lines as they come.

const FOCUS_AFTER = 40; // ms
const ICON = OS.pix(['.....##.....', '....####....', '.##..##..##.', '.###....###.', '..##.oo.##..', '.....oo.....',
  '.##......##.', '.###....###.', '..##.##.##..', '....####....', '.....##.....']);

const t = (key, values) => OS.t(key, values);
const h = (spec, props, kids) => OS.h(spec, props, kids);

function ready() {
  return !!(OS.helper && OS.helper.paired && OS.host && OS.host.real);
}

function post(path, body, signal) {
  const token = OS.store.get('helperToken', '');
  return fetch(path, {
    method: 'POST',
    cache: 'no-store',
    headers: { Authorization: 'Bearer ' + (typeof token === 'string' ? token : ''), 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal,
  });
}

// A refused request's words: its "error", else "HTTP " and the status.
function refusal(res) {
  return res.json().then((reply) => (reply && typeof reply.error === 'string' ? reply.error : 'HTTP ' + res.status));
}

// Calls onLine with each line of an NDJSON body as it arrives.
async function readLines(res, onLine) {
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let pending = '';
  for (;;) {
    const { value, done } = await reader.read();
    pending += decoder.decode(value || new Uint8Array(), { stream: !done });
    const lines = pending.split('\n');
    pending = done ? '' : lines.pop();
    for (const line of lines) {
      if (!line.trim()) continue;
      let parsed = null;
      try { parsed = JSON.parse(line); } catch (e) { continue; }
      if (parsed && typeof parsed === 'object') onLine(parsed);
    }
    if (done) return;
  }
}

function open(win) {
  let chat = [];
  let models = [];
  let running = null; // the request in progress: {controller, reply, steps}

  win.body.classList.add('is-flush');
  const menu = h('select.as-model', { on: { change: choose } });
  const newButton = h('button.btn.as-new', { type: 'button', on: { click: startOver } });
  const where = h('p.as-where');
  const log = h('div.as-log', { role: 'log', 'aria-live': 'polite' });
  const input = h('textarea.as-in', { rows: 2, on: { keydown: onKey } });
  const sendButton = h('button.btn.as-send', { type: 'button', on: { click: () => send() } });
  const stopButton = h('button.btn.as-send', { type: 'button', hidden: true, on: { click: stop } });
  const waitLine = h('p.as-wait');
  win.body.appendChild(h('div.as', [h('div.as-top', [menu, newButton]), where, log, h('div.as-ask', [input, sendButton, stopButton])]));

  function words() {
    menu.setAttribute('aria-label', t('as.model'));
    newButton.textContent = t('as.new');
    newButton.title = t('as.new');
    input.placeholder = t('as.placeholder');
    input.setAttribute('aria-label', t('as.placeholder'));
    sendButton.textContent = t('as.send');
    stopButton.textContent = t('as.stop');
    waitLine.textContent = t('as.thinking');
  }

  // ---- models and the note of where the conversation goes ----

  function loadModels() {
    if (!ready() || !OS.ai) {
      models = [];
      drawModels();
      return;
    }
    OS.ai.models().then((reply) => {
      const rows = reply && Array.isArray(reply.models) ? reply.models : [];
      models = rows.filter((m) => m && typeof m.id === 'string' && m.tools === true);
      drawModels();
    }, () => {});
  }

  function drawModels() {
    menu.textContent = '';
    for (const [provider, label] of [['local', 'ai.groupLocal'], ['claude', 'ai.groupClaude']]) {
      const rows = models.filter((m) => m.provider === provider);
      if (!rows.length) continue;
      menu.append(h('optgroup', { label: t(label) }, rows.map((m) => h('option', {
        value: m.id,
        text: String(m.name === undefined || m.name === null ? m.id : m.name) + (m.params ? ' · ' + m.params : ''),
      }))));
    }
    const stored = OS.store.get('assistantModel', '');
    // A stored choice no longer listed gives way to the default pick; the store keeps it
    // until the person chooses.
    menu.value = models.some((m) => m.id === stored) ? stored : OS.ai ? OS.ai.pick(models, true) : '';
    drawWhere();
  }

  function choose() {
    OS.store.set('assistantModel', menu.value);
    drawWhere();
  }

  function drawWhere() {
    const online = menu.value.startsWith('claude:');
    where.classList.toggle('is-online', ready() && models.length > 0 && online);
    if (!ready()) where.textContent = '';
    else if (!models.length) where.textContent = t('as.noModels');
    else where.textContent = online ? t('as.online') : t('as.offline');
  }

  // ---- the log ----

  function hint() {
    log.textContent = '';
    log.append(h('p.as-hint', { text: ready() ? t('as.hello') : t('as.needHelper') }));
    if (!ready()) return;
    for (const key of ['as.try1', 'as.try2', 'as.try3']) {
      log.append(h('button.as-try', { type: 'button', text: t(key), on: { click: () => { input.value = t(key); send(); } } }));
    }
  }

  function toEnd() {
    if (running) log.append(waitLine);
    log.scrollTop = log.scrollHeight;
  }

  function addToReply(req, text) {
    req.reply += (req.reply ? '\n\n' : '') + text;
  }

  function stepRow(req, line) {
    const word = toolWord(line.tool);
    const what = subject(line.tool, line.args);
    const shown = firstChars(what, ROW_CHARS);
    const row = h('div.as-step', [
      h('span.as-step-what', { text: word }), ' ',
      h('code.rv-text', {}, OS.reveal(shown)),
      shown.length < what.length ? '…' : null,
    ]);
    req.steps.set(line.n, row);
    addToReply(req, '(' + word + ' ' + what + ')');
    return row;
  }

  // The question of a card. A write names the file as the helper will write it (it
  // sends that with the question: "." and empty names dropped, the folder's links
  // followed), else as the model gave it; every character of it shown, wrapped.
  function question(line) {
    if (line.tool !== 'write_file') return h('div.as-card-q', { text: t(typeOnly(line) ? 'as.askType' : 'as.askRun') });
    const path = typeof line.path === 'string' ? line.path : argument(line.args, 'path') || '';
    const [before, after] = t('as.askWrite').split('{path}');
    return h('div.as-card-q', [before, h('code.as-card-path.rv-text', {}, OS.reveal(path)), after]);
  }

  // A Terminal line that is typed without Enter.
  function typeOnly(line) {
    return line.tool === 'terminal_type' && !!line.args && line.args.enter === false;
  }

  // A card shows the whole text it would type or write, every character of it, with its
  // size; its primary button wakes only once all of it, and the question naming the
  // file, has been in view.
  function card(line) {
    const text = argument(line.args, 'text') || '';
    const allow = line.tool === 'write_file' ? 'as.allowWrite' : typeOnly(line) ? 'as.allowType' : 'as.allowRun';
    const ask = question(line);
    const code = h('pre.as-code.rv-text', {}, OS.reveal(text));
    const yes = h('button.btn.is-primary', { type: 'button', text: t(allow) });
    const no = h('button.btn', { type: 'button', text: t('as.deny') });
    const wait = OS.reveal.guard(yes, [ask, code]);
    const box = h('div.as-card', [
      h('div.as-card-head', [ask, h('span.as-card-size', { text: OS.reveal.size(text) })]),
      code,
      h('div.as-card-acts', [yes, no, wait.note]),
    ]);
    const decide = (allowed) => {
      wait.stop();
      yes.disabled = true;
      no.disabled = true;
      box.classList.add(allowed ? 'is-yes' : 'is-no');
      // The helper may have stopped waiting (after five minutes): nothing to tell then.
      post('/v1/agent/answer', { id: line.ask, yes: allowed }).catch(() => {});
    };
    yes.addEventListener('click', () => decide(true));
    no.addEventListener('click', () => decide(false));
    return box;
  }

  function handle(req, line) {
    if (typeof line.d === 'string' && line.d) {
      addToReply(req, line.d);
      log.append(renderText(line.d));
    }
    if (typeof line.tool === 'string' && line.ask === undefined) log.append(stepRow(req, line));
    if (line.ask !== undefined) log.append(card(line));
    if (line.result !== undefined && req.steps.has(line.result)) {
      const row = req.steps.get(line.result);
      row.classList.add(line.ok === true ? 'is-ok' : 'is-bad');
      if (line.ok !== true) row.append(h('div.as-step-why', { text: String(line.text === undefined ? '' : line.text) }));
    }
    if (typeof line.error === 'string') log.append(h('p.as-err', { text: line.error }));
    toEnd();
  }

  // ---- a request ----

  function setRunning(req) {
    running = req;
    sendButton.hidden = !!req;
    stopButton.hidden = !req;
    if (!req) waitLine.remove();
  }

  async function send() {
    const text = input.value.trim();
    if (!text || running || !ready() || !menu.value) return;
    if (!chat.length) log.textContent = '';
    input.value = '';
    chat.push({ role: 'user', content: text });
    log.append(h('div.as-msg.is-me', { text }));
    const req = { controller: new AbortController(), reply: '', steps: new Map() };
    setRunning(req);
    toEnd();
    try {
      const res = await post('/v1/agent/chat', { model: menu.value, messages: chat }, req.controller.signal);
      if (!res.ok) throw new Error(await refusal(res));
      await readLines(res, (line) => { if (running === req) handle(req, line); });
    } catch (e) {
      if (running === req && !req.controller.signal.aborted) {
        log.append(h('p.as-err', { text: e && e.message !== undefined ? e.message : String(e) }));
      }
    }
    if (running !== req) return; // dropped by New or closing
    if (req.reply) chat.push({ role: 'assistant', content: req.reply });
    setRunning(null);
    toEnd();
    input.focus();
  }

  function stop() {
    if (running) running.controller.abort();
  }

  function drop() {
    if (!running) return;
    const req = running;
    setRunning(null);
    req.controller.abort();
  }

  function startOver() {
    drop();
    chat = [];
    hint();
    input.focus();
  }

  function onKey(e) {
    if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
    e.preventDefault();
    send();
  }

  function onHost() {
    loadModels();
    if (!chat.length) hint();
  }

  words();
  hint();
  loadModels();
  OS.on('host', onHost);
  setTimeout(() => input.focus(), FOCUS_AFTER);

  return {
    refresh() {
      words();
      drawModels();
      if (!chat.length) hint();
    },
    close() {
      OS.off('host', onHost);
      drop();
    },
    ask(text) {
      input.value = String(text);
      send();
    },
  };
}

OS.registerApp({
  id: 'assistant',
  title: { en: 'Assistant', es: 'Asistente' },
  aliases: ['ai', 'ask', 'agent', 'llm'],
  icon: ICON,
  category: 'apps',
  pinned: true,
  single: true,
  size: { w: 560, h: 620, minW: 360, minH: 360 },
  open,
});

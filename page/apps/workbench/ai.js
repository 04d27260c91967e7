// The AI panel: a conversation about the open file with a local or hosted model, through
// OS.ai. The line under the picker says whether what is asked leaves the machine.

const CONTEXT_LIMIT = 24000;
const FENCE = '```';
// Fence words models write, as the file endings the colouring knows.
const FENCE_WORDS = { python: 'py', javascript: 'js', typescript: 'ts', rust: 'rs', bash: 'sh', shell: 'sh', zsh: 'sh', markdown: 'md' };

function systemText() {
  const text = 'You are the coding assistant inside Corvane OS Workbench, our IDE. Be brief and exact. ' +
    'Put code in one fenced block with its language.';
  return OS.state.lang === 'es' ? text + ' Answer in Spanish.' : text;
}

// The model to show: the stored one when it is offered, else the smallest whose id
// says "code", else the smallest, else none.
function wantedModel(models) {
  const stored = OS.ai.model();
  if (stored && models.some((m) => m.id === stored)) return stored;
  const bySize = models.slice().sort((a, b) => (Number(a.size) || 0) - (Number(b.size) || 0));
  const pick = bySize.find((m) => String(m.id).toLowerCase().includes('code')) || bySize[0];
  return pick ? String(pick.id) : '';
}

function toggleAI(wb) {
  if (wb.el.aiBtn.disabled) return;
  wb.aiOpen = !wb.aiOpen;
  wb.el.ai.hidden = !wb.aiOpen;
  wb.el.grid.classList.toggle('has-ai', wb.aiOpen);
  if (!wb.aiOpen) return;
  drawAI(wb);
  loadModels(wb);
}

function loadModels(wb) {
  Promise.resolve().then(() => OS.ai.models()).then((reply) => {
    wb.models = reply && Array.isArray(reply.models) ? reply.models : [];
  }, () => {
    wb.models = [];
  }).then(() => {
    if (!wb.closed && wb.aiOpen) drawAI(wb);
  });
}

function modelPicker(wb) {
  const models = wb.models;
  const want = wantedModel(models);
  const pick = h('select.wb-model', { 'aria-label': t('ai.model') });
  if (!models.length) {
    pick.appendChild(h('option', { value: '', text: t('ai.noModels') }));
  } else {
    const groups = [['local', t('ai.groupLocal')], ['claude', t('ai.groupClaude')]];
    for (const [provider, label] of groups) {
      const rows = models.filter((m) => (m.provider || 'local') === provider);
      if (!rows.length) continue;
      pick.appendChild(h('optgroup', { label }, rows.map((m) => h('option', {
        value: String(m.id),
        text: String(m.name || m.id) + (m.params ? ' · ' + m.params : ''),
      }))));
    }
  }
  pick.value = want;
  pick.addEventListener('change', () => {
    OS.ai.setModel(pick.value);
    drawAI(wb);
  });
  return pick;
}

function drawAI(wb) {
  const panel = wb.el.ai;
  const pick = modelPicker(wb);
  const picking = panel.contains(document.activeElement) && document.activeElement.classList.contains('wb-model');
  panel.textContent = '';
  panel.appendChild(h('div.wb-ai-top', [
    h('span.wb-ai-title', { text: 'AI' }),
    pick,
    h('button.wb-ai-x', { type: 'button', text: '×', 'aria-label': t('win.close'), on: { click: () => toggleAI(wb) } }),
  ]));
  // What the picker shows selected is where the next question goes.
  if (pick.value && pick.value !== OS.ai.model()) OS.ai.setModel(pick.value);
  const online = String(OS.ai.model()).startsWith('claude:');
  panel.appendChild(h(online ? 'p.wb-where.is-online' : 'p.wb-where', { text: t(online ? 'ai.online' : 'ai.local') }));
  wb.el.log = h('div.wb-log', { role: 'log' });
  panel.appendChild(wb.el.log);
  drawLog(wb);
  panel.appendChild(askControls(wb));
  if (picking) pick.focus();
}

function askControls(wb) {
  const tab = wb.active;
  const running = !!wb.running;
  const quick = (key, question) => h('button.btn.wb-quick', {
    type: 'button',
    text: t(key),
    disabled: !tab || running,
    on: { click: () => ask(wb, t(question), true, t(key)) },
  });
  if (!wb.el.q) {
    wb.el.q = h('textarea.wb-q', {
      rows: 3,
      on: {
        keydown(e) {
          if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
          e.preventDefault();
          sendQuestion(wb);
        },
      },
    });
  }
  wb.el.q.placeholder = t('ai.ask');
  wb.el.q.setAttribute('aria-label', t('ai.ask'));
  wb.el.include = h('input', { type: 'checkbox', checked: true });
  wb.el.send = h('button.btn.is-primary.wb-send', { type: 'button', text: t(running ? 'ai.stop' : 'ai.send'), on: { click: () => sendQuestion(wb) } });
  return h('div.wb-ask', [
    h('div.wb-quicks', [quick('ai.explain', 'ai.q.explain'), quick('ai.fix', 'ai.q.fix'), quick('ai.tests', 'ai.q.tests')]),
    h('label.wb-include', [wb.el.include, h('span', { text: tab ? t('ai.include', { name: baseName(tab.path) }) : t('ai.noFile') })]),
    h('div.wb-ask-row', [wb.el.q, wb.el.send]),
  ]);
}

function sendQuestion(wb) {
  const q = wb.el.q;
  const text = q.value;
  if (!wb.running && text.trim() && OS.ai.model()) q.value = '';
  ask(wb, text, wb.el.include.checked);
}

function drawLog(wb) {
  const log = wb.el.log;
  if (!log) return;
  log.textContent = '';
  if (!wb.chat.length) log.appendChild(h('p.wb-ai-hint', { text: t('ai.hint') }));
  for (const msg of wb.chat) {
    if (msg.role === 'user') {
      log.appendChild(h('div.wb-msg.is-user', { text: msg.shown }));
      continue;
    }
    const box = h('div.wb-msg.is-ai', renderAnswer(wb, msg.content));
    if (wb.running && wb.running.answer === msg && !msg.content) box.appendChild(h('p.wb-ai-wait', { text: t('ai.wait') }));
    if (msg.error) box.appendChild(h('p.wb-ai-err', { text: msg.error }));
    log.appendChild(box);
  }
  log.scrollTop = log.scrollHeight;
}

// Prose escaped, with `code` on one line and **bold**; fenced blocks coloured, with
// Insert and Copy.
function renderAnswer(wb, text) {
  const out = [];
  String(text).split(FENCE).forEach((piece, i) => {
    if (i % 2 === 1) out.push(codeBlock(wb, piece));
    else if (piece.trim()) out.push(...prose(piece));
  });
  return out;
}

function prose(text) {
  return text.trim().split(/\n{2,}/).map((para) => {
    const kids = [];
    para.split('\n').forEach((line, i) => {
      if (i) kids.push(h('br'));
      let at = 0;
      for (const m of line.matchAll(/`([^`]+)`|\*\*([^*]+)\*\*/g)) {
        if (m.index > at) kids.push(line.slice(at, m.index));
        kids.push(m[1] !== undefined ? h('code', { text: m[1] }) : h('strong', { text: m[2] }));
        at = m.index + m[0].length;
      }
      if (at < line.length) kids.push(line.slice(at));
    });
    return h('p', kids);
  });
}

function codeBlock(wb, piece) {
  const nl = piece.indexOf('\n');
  const word = nl > 0 ? piece.slice(0, nl).trim().toLowerCase() : '';
  const code = (nl > 0 ? piece.slice(nl + 1) : nl === 0 ? piece.slice(1) : piece).replace(/\n$/, '');
  const ending = word ? (FENCE_WORDS[word] || word) : (wb.active ? wb.active.path.split('.').pop() : '');
  const lang = OS.editor.langFor('code.' + ending);
  return h('div.wb-code', [
    h('pre.wb-code-pre', [h('code', { html: OS.editor.highlight(code, lang) })]),
    h('div.wb-code-acts', [
      h('button.btn.wb-insert', { type: 'button', text: t('ai.insert'), disabled: !canSave(wb.active), on: { click: () => insertCode(wb, code) } }),
      h('button.btn.wb-copy', {
        type: 'button',
        text: t('menu.copy'),
        on: { click: () => { if (navigator.clipboard) navigator.clipboard.writeText(code).catch(() => {}); } },
      }),
    ]),
  ]);
}

function insertCode(wb, code) {
  if (!wb.editor || !canSave(wb.active)) return;
  const ta = wb.editor.textarea;
  ta.focus({ preventScroll: true });
  let done = false;
  try {
    done = document.execCommand('insertText', false, code);
  } catch (e) {
    done = false;
  }
  if (!done) {
    ta.setRangeText(code, ta.selectionStart, ta.selectionEnd, 'end');
    ta.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

// The active file (or its selection) for a question, at most CONTEXT_LIMIT characters.
function fileContext(wb) {
  const tab = wb.active;
  if (!tab || !wb.editor) return '';
  const ta = wb.editor.textarea;
  const picked = ta.value.slice(ta.selectionStart, ta.selectionEnd);
  let body = picked || ta.value;
  if (body.length > CONTEXT_LIMIT) body = body.slice(0, CONTEXT_LIMIT) + '\n…(cut)';
  return '\n\n' + (picked ? 'Selected code from ' : 'File ') + tab.path + ' (' + OS.editor.langName(tab.lang) + '):\n' +
    FENCE + tab.lang + '\n' + body + '\n' + FENCE;
}

function ask(wb, text, include, shown) {
  if (wb.running) {
    wb.running.stop();
    wb.running = null;
    drawAI(wb);
    return;
  }
  const question = String(text === undefined || text === null ? '' : text).trim();
  const model = OS.ai.model();
  if (!question || !model) return;
  wb.chat.push({ role: 'user', content: question + (include ? fileContext(wb) : ''), shown: shown || question });
  const answer = { role: 'assistant', content: '' };
  const messages = [{ role: 'system', content: systemText() }].concat(wb.chat.map((m) => ({ role: m.role, content: m.content })));
  wb.chat.push(answer);
  const run = OS.ai.chat(model, messages, (whole) => {
    answer.content = whole;
    if (!wb.closed) drawLog(wb);
  });
  wb.running = { answer, stop: () => run.stop() };
  const mine = wb.running;
  if (wb.aiOpen) drawAI(wb);
  return Promise.resolve(run.done).then((whole) => {
    if (typeof whole === 'string') answer.content = whole;
  }, (err) => {
    if (!(err && err.name === 'AbortError')) answer.error = errorText(err);
  }).then(() => {
    if (wb.running === mine) wb.running = null;
    if (!wb.closed && wb.aiOpen) drawAI(wb);
  });
}

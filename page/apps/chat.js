// Chat: talk with a model and keep the conversations. Local models come first and work
// offline; Claude models appear with a stored key, and the window says so whenever the
// chosen model sends the conversation online. Conversations are kept by the helper,
// never in the browser; answers come through OS.ai.chat. It only answers: acting on the
// desktop is the Assistant's job.
(function () {
  'use strict';

  const h = (spec, props, kids) => OS.h(spec, props, kids);

  const WORDS = {
    newChat: ['New chat', 'Chat nuevo'],
    search: ['Search chats', 'Buscar chats'],
    none: ['No chats yet.', 'Aún no hay chats.'],
    hello: [
      'Ask anything. Answers come from a model on this computer, with no internet, unless you pick Claude above.',
      'Pregunta lo que quieras. Las respuestas vienen de un modelo en este ordenador, sin internet, salvo que elijas Claude arriba.',
    ],
    try1: ['Explain what a REST API is, with a small example', 'Explica qué es una API REST, con un ejemplo pequeño'],
    try2: ['Write a Python function that checks if a word is a palindrome', 'Escribe una función de Python que compruebe si una palabra es un palíndromo'],
    try3: ['Give me three names for a coffee shop app', 'Dame tres nombres para una app de cafetería'],
    placeholder: ['Message (Enter sends, Shift and Enter for a new line)', 'Mensaje (Enter envía, Mayúsculas y Enter para otra línea)'],
    send: ['Send', 'Enviar'],
    stop: ['Stop', 'Parar'],
    again: ['Try again', 'Otra vez'],
    copy: ['Copy', 'Copiar'],
    copied: ['Copied', 'Copiado'],
    rename: ['Rename', 'Renombrar'],
    remove: ['Delete', 'Borrar'],
    removeAsk: ['Delete "{t}"? This cannot be undone.', '¿Borrar "{t}"? No se puede deshacer.'],
    renameAsk: ['New name for this chat:', 'Nuevo nombre para este chat:'],
    offline: ['On this computer · offline · kept only here', 'En este ordenador · sin internet · se guarda solo aquí'],
    online: ['Claude · online: messages go to Anthropic · the chat is kept only here', 'Claude · en línea: los mensajes van a Anthropic · el chat se guarda solo aquí'],
    check: ['From a small model on this computer: check it before you rely on it.', 'De un modelo pequeño en este ordenador: revísalo antes de fiarte.'],
    needHelper: [
      'Chat works with the Corvane OS app on your computer, which runs the model and keeps your chats.',
      'Chat funciona con la app Corvane OS en tu ordenador, que mueve el modelo y guarda tus chats.',
    ],
    noModels: ['No model yet: get one in Models.', 'Aún no hay modelo: consigue uno en Modelos.'],
    openModels: ['Open Models', 'Abrir Modelos'],
    stopped: ['(stopped)', '(parado)'],
    chats: ['Chats', 'Chats'],
    system: [
      'You are a helpful assistant inside Corvane OS. Answer clearly and briefly; use short paragraphs or lists, and put code in fenced blocks. If you are not sure, say so.',
      'Eres un asistente útil dentro de Corvane OS. Responde con claridad y brevedad; usa párrafos cortos o listas, y pon el código en bloques. Si no estás seguro, dilo. Responde en español.',
    ],
  };
  const t = OS.ownWords(WORDS);

  const ICON = OS.pix(['.##########.', '#..........#', '#..##.##...#', '#..........#', '#..######..#', '#..........#', '.####.#####.', '....#.#.....', '.....##.....']);
  const ID_LETTERS = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const HISTORY = 40;
  const TITLE_CHARS = 60;
  const NEAR_BOTTOM = 80;
  const COPIED_FOR = 1200;
  const NARROW = 640;
  // A list line: "-", "*", "•", or digits and "." or ")", then white space.
  const BULLET = /^(?:[-*•]|\d+[.)])\s+/;
  const HEADING = /^#{1,4}\s+/;

  function ready() {
    return !!(OS.ai && OS.ai.ready());
  }

  function message(err) {
    return err && err.message !== undefined ? err.message : String(err);
  }

  function newId() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => ID_LETTERS[b % ID_LETTERS.length]).join('');
  }

  // The first n characters, never half of one.
  const cut = (text, n) => Array.from(text).slice(0, n).join('');

  // ---- the helper's chat routes -----------------------------------------------------

  function api(path, body) {
    const token = OS.store.get('helperToken', '');
    const init = {
      method: body === undefined ? 'GET' : 'POST',
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + (typeof token === 'string' ? token : '') },
    };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then((res) => res.text().then((text) => {
      let reply = null;
      try {
        reply = JSON.parse(text);
      } catch (e) { /* not JSON: the status says it */ }
      if (res.ok) return reply && typeof reply === 'object' ? reply : {};
      throw new Error(reply && typeof reply.error === 'string' && reply.error ? reply.error : 'HTTP ' + res.status);
    }));
  }

  // ---- answers as a small Markdown subset -------------------------------------------

  // Escaped first; then only `code` and **bold** become markup.
  function inline(line) {
    return OS.esc(line)
      .replace(/`([^`\n]+)`/g, '<code>$1</code>')
      .replace(/\*\*([^*]+)\*\*/g, '<b>$1</b>');
  }

  function codeBlock(piece) {
    const nl = piece.indexOf('\n');
    const lang = nl > 0 ? piece.slice(0, nl).trim() : '';
    let code = nl >= 0 ? piece.slice(nl + 1) : piece;
    if (code.endsWith('\n')) code = code.slice(0, -1);
    return h('div.ch-code', [h('span.ch-lang', { text: lang }), copyButton(() => code), h('pre', { text: code })]);
  }

  function paragraph(lines) {
    if (lines.every((l) => BULLET.test(l))) {
      return h(/^\d/.test(lines[0]) ? 'ol' : 'ul', lines.map((l) => h('li', { html: inline(l.replace(BULLET, '')) })));
    }
    if (lines.length === 1 && HEADING.test(lines[0])) return h('p.ch-h', { html: inline(lines[0].replace(HEADING, '')) });
    return h('p', { html: lines.map(inline).join('<br>') });
  }

  function renderAnswer(text) {
    const md = h('div.ch-md');
    String(text).split('```').forEach((piece, i) => {
      if (i % 2) {
        md.append(codeBlock(piece));
        return;
      }
      const trimmed = piece.trim();
      if (!trimmed) return;
      for (const para of trimmed.split(/\n{2,}/)) {
        const lines = para.split('\n').map((l) => l.trim()).filter(Boolean);
        if (lines.length) md.append(paragraph(lines));
      }
    });
    return md;
  }

  function copyButton(text) {
    const button = h('button.ch-copy', { type: 'button', text: t('copy') });
    button.addEventListener('click', () => {
      if (!navigator.clipboard) return;
      navigator.clipboard.writeText(text()).then(() => {
        const was = button.textContent;
        button.textContent = t('copied');
        setTimeout(() => { button.textContent = was; }, COPIED_FOR);
      }, () => {});
    });
    return button;
  }

  // ---- one window ------------------------------------------------------------------

  function open(win) {
    let models = [];
    let list = [];
    let current = null;   // {id, title, model, messages}
    let running = null;   // the answer in progress: {done, stop}
    let waiting = null;   // a question from the launcher that came before the models

    win.body.classList.add('is-flush');
    const newButton = h('button.btn.is-primary.ch-new', { type: 'button', on: { click: () => newChat() } });
    const find = h('input.ch-find', { type: 'search', on: { input: () => drawList() } });
    const listEl = h('div.ch-list');
    const side = h('aside.ch-side', [newButton, find, listEl]);
    const toggle = h('button.btn.ch-toggle', { type: 'button', text: '☰', on: { click: () => root.classList.toggle('is-side') } });
    const menu = h('select.as-model', { 'aria-label': OS.t('ai.model'), on: { change: choose } });
    const where = h('p.as-where');
    const log = h('div.ch-log', { role: 'log', 'aria-live': 'polite' });
    const input = h('textarea.as-in', { rows: 2, on: { keydown: onKey } });
    const sendButton = h('button.btn.is-primary.as-send', { type: 'button', on: { click: () => send() } });
    const stopButton = h('button.btn.as-send', { type: 'button', hidden: true, on: { click: () => { if (running) running.stop(); } } });
    const root = h('div.ch', [
      side,
      h('div.ch-main', [h('div.as-top', [toggle, menu]), where, log, h('div.as-ask', [input, sendButton, stopButton])]),
    ]);
    win.body.appendChild(root);

    function words() {
      newButton.textContent = '+ ' + t('newChat');
      find.placeholder = t('search');
      find.setAttribute('aria-label', t('search'));
      side.setAttribute('aria-label', t('chats'));
      toggle.setAttribute('aria-label', t('chats'));
      input.placeholder = t('placeholder');
      input.setAttribute('aria-label', t('placeholder'));
      sendButton.textContent = t('send');
      stopButton.textContent = t('stop');
    }

    // ---- models, the menu and the where line ----

    function start() {
      if (!ready()) {
        models = [];
        list = [];
        drawMenu();
        drawConversation();
        return;
      }
      OS.ai.models().then((reply) => {
        models = reply && Array.isArray(reply.models) ? reply.models.filter((m) => m && typeof m.id === 'string') : [];
        drawMenu();
        if (!current) newChat(); else drawConversation();
      }, () => {});
      loadList();
    }

    function drawMenu() {
      menu.textContent = '';
      for (const [provider, label] of [['local', 'ai.groupLocal'], ['claude', 'ai.groupClaude']]) {
        const rows = models.filter((m) => m.provider === provider);
        if (!rows.length) continue;
        menu.append(h('optgroup', { label: OS.t(label) }, rows.map((m) => h('option', {
          value: m.id,
          text: String(m.name === undefined || m.name === null ? m.id : m.name) + (m.params ? ' · ' + m.params : ''),
        }))));
      }
      const wanted = current ? current.model : OS.store.get('chatModel', '');
      menu.value = models.some((m) => m.id === wanted) ? wanted : OS.ai ? OS.ai.pick(models, false) : '';
      drawWhere();
      if (waiting !== null && models.length) {
        const question = waiting;
        waiting = null;
        setTimeout(() => ctl.ask(question), 0);
      }
    }

    function choose() {
      OS.store.set('chatModel', menu.value);
      if (current) current.model = menu.value;
      drawWhere();
    }

    function drawWhere() {
      const online = menu.value.startsWith('claude:');
      where.classList.toggle('is-online', ready() && models.length > 0 && online);
      if (!ready()) where.textContent = '';
      else if (!models.length) where.textContent = t('noModels');
      else where.textContent = online ? t('online') : t('offline');
    }

    // ---- the chat list ----

    function loadList() {
      if (!ready()) return;
      api('/v1/chats').then((reply) => { list = Array.isArray(reply.chats) ? reply.chats : []; }, () => { list = []; }).then(drawList);
    }

    function drawList() {
      const q = find.value.trim().toLowerCase();
      const shown = list.filter((c) => c && String(c.title === null || c.title === undefined ? '' : c.title).toLowerCase().includes(q));
      listEl.textContent = '';
      if (!shown.length) {
        listEl.append(h('p.ch-none', { text: t('none') }));
        return;
      }
      for (const c of shown) {
        const title = typeof c.title === 'string' ? c.title : '';
        listEl.append(h('div.ch-item' + (current && current.id === c.id ? '.is-on' : ''), [
          h('button.ch-pick', { type: 'button', text: title || '…', title, on: { click: () => loadChat(c.id) } }),
          h('button.ch-act', { type: 'button', text: '✎', title: t('rename'), 'aria-label': t('rename'), on: { click: () => rename(c.id, title) } }),
          h('button.ch-act', { type: 'button', text: '×', title: t('remove'), 'aria-label': t('remove'), on: { click: () => remove(c.id, title) } }),
        ]));
      }
    }

    function closeSide() {
      if (window.innerWidth <= NARROW) root.classList.remove('is-side');
    }

    // ---- the conversation ----

    function hints() {
      if (!ready()) return [h('p.as-hint', { text: t('needHelper') })];
      if (!models.length) {
        return [h('p.as-hint', { text: t('noModels') }), h('button.as-try', { type: 'button', text: t('openModels'), on: { click: () => OS.wm.open('models') } })];
      }
      return [h('p.as-hint', { text: t('hello') }), ...['try1', 'try2', 'try3'].map((key) => h('button.as-try', {
        type: 'button',
        text: t(key),
        on: { click: () => { input.value = t(key); send(); } },
      }))];
    }

    function answerBody(msg, chat, last) {
      const kids = [renderAnswer(msg.content)];
      if (!String(chat.model || '').startsWith('claude:')) kids.push(h('p.ch-check', { text: t('check') }));
      const acts = [copyButton(() => msg.content)];
      if (last) acts.push(h('button.ch-copy', { type: 'button', text: t('again'), on: { click: tryAgain } }));
      kids.push(h('div.ch-acts', acts));
      return kids;
    }

    function drawConversation() {
      log.textContent = '';
      if (!current || !current.messages.length) {
        log.append(...hints());
      } else {
        current.messages.forEach((m, i) => {
          if (m.role === 'user') log.append(h('div.as-msg.is-me', { text: m.content }));
          else log.append(h('div.ch-ans', answerBody(m, current, i === current.messages.length - 1)));
        });
        log.scrollTop = log.scrollHeight;
      }
      drawList();
    }

    function stopRunning() {
      if (running) running.stop();
    }

    function newChat() {
      stopRunning();
      current = { id: newId(), title: '', model: menu.value, messages: [] };
      closeSide();
      drawConversation();
      input.focus();
    }

    function loadChat(id) {
      stopRunning();
      api('/v1/chats/get?id=' + encodeURIComponent(id)).then((chat) => {
        current = {
          id: typeof chat.id === 'string' ? chat.id : id,
          title: typeof chat.title === 'string' ? chat.title : '',
          model: typeof chat.model === 'string' ? chat.model : '',
          messages: Array.isArray(chat.messages) ? chat.messages : [],
        };
        if (models.some((m) => m.id === current.model)) {
          menu.value = current.model;
          drawWhere();
        }
        closeSide();
        drawConversation();
      }, (err) => {
        log.textContent = '';
        log.append(h('p.as-err', { text: message(err) }));
      });
    }

    function save(chat) {
      if (!chat || chat.removed || !chat.messages.length) return;
      api('/v1/chats/save', { id: chat.id, title: chat.title, model: chat.model, messages: chat.messages })
        .then(loadList, (err) => log.append(h('p.as-err', { text: message(err) })));
    }

    function rename(id, title) {
      const answer = window.prompt(t('renameAsk'), title);
      if (answer === null || !answer.trim()) return;
      const name = answer.trim();
      api('/v1/chats/get?id=' + encodeURIComponent(id))
        .then((chat) => api('/v1/chats/save', { id, title: name, model: chat.model, messages: chat.messages }))
        .then(() => {
          if (current && current.id === id) current.title = name;
          loadList();
        }, () => {});
    }

    function remove(id, title) {
      if (!window.confirm(t('removeAsk', { t: title || '…' }))) return;
      api('/v1/chats/remove', { id }).then(() => {
        if (current && current.id === id) {
          // Its answer, stopped by the new chat, must not save it back.
          current.removed = true;
          newChat();
        }
        loadList();
      }, () => {});
    }

    // ---- asking ----

    function onKey(e) {
      if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
        e.preventDefault();
        send();
      }
    }

    function send() {
      const text = input.value.trim();
      if (!text || running || !ready() || !menu.value) return;
      if (!current) current = { id: newId(), title: '', model: menu.value, messages: [] };
      current.model = menu.value;
      if (!current.title) current.title = cut(text.replace(/\s+/g, ' '), TITLE_CHARS);
      input.value = '';
      current.messages.push({ role: 'user', content: text });
      if (current.messages.length === 1) log.textContent = '';
      log.append(h('div.as-msg.is-me', { text }));
      answer();
    }

    function tryAgain() {
      if (running || !current || !current.messages.length) return;
      if (current.messages[current.messages.length - 1].role === 'assistant') current.messages.pop();
      current.model = menu.value;
      drawConversation();
      answer();
    }

    // Streams the answer into its bubble, drawn at most once per frame however fast the
    // pieces come.
    function answer() {
      const chat = current;
      const history = [{ role: 'system', content: t('system') }, ...chat.messages.slice(-HISTORY)];
      const msg = { role: 'assistant', content: '' };
      chat.messages.push(msg);
      const el = h('div.ch-ans', [h('p.as-wait', { text: OS.t('ai.thinking') })]);
      log.append(el);
      log.scrollTop = log.scrollHeight;
      sendButton.hidden = true;
      stopButton.hidden = false;
      let frame = 0;
      const draw = () => {
        frame = 0;
        const near = log.scrollHeight - log.scrollTop - log.clientHeight <= NEAR_BOTTOM;
        el.textContent = '';
        el.append(renderAnswer(msg.content));
        if (near) log.scrollTop = log.scrollHeight;
      };
      running = OS.ai.chat(chat.model, history, (text) => {
        msg.content = text;
        if (!frame) frame = requestAnimationFrame(draw);
      });
      const settle = () => {
        if (frame) cancelAnimationFrame(frame);
        running = null;
        sendButton.hidden = false;
        stopButton.hidden = true;
        input.focus();
      };
      const kept = () => {
        settle();
        if (chat === current) drawConversation();
        save(chat);
      };
      running.done.then((text) => {
        msg.content = text;
        kept();
      }, (err) => {
        if (err && err.name === 'AbortError') {
          msg.content = msg.content ? msg.content + '\n\n' + t('stopped') : t('stopped');
          kept();
          return;
        }
        // A failed answer is not kept: the question stays on screen, unsaved.
        chat.messages.splice(chat.messages.indexOf(msg), 1);
        el.remove();
        log.append(h('p.as-err', { text: message(err) }));
        settle();
      });
    }

    const ctl = {
      // The launcher's question: a new chat once the models are known.
      ask(question) {
        if (!models.length) {
          waiting = question;
          return;
        }
        newChat();
        input.value = question;
        send();
      },
      refresh() {
        words();
        drawWhere();
        if (!running) drawConversation();
      },
      close() {
        OS.off('host', start);
        stopRunning();
      },
    };

    words();
    OS.on('host', start);
    start();
    return ctl;
  }

  OS.registerApp({
    id: 'chat',
    title: { en: 'Chat', es: 'Chat' },
    aliases: ['talk', 'conversation', 'conversar'],
    icon: ICON,
    category: 'apps',
    pinned: true,
    single: true,
    size: { w: 860, h: 620, minW: 420, minH: 360 },
    open,
  });
})();

'use strict';
// A stand-in for the local model runtime: the parts of Ollama's HTTP API the helper uses
// (version, tags, ps, show, pull with NDJSON progress, delete, chat streamed or not, with
// tool calls, whole or written in the text), written from their documented shapes. It
// logs every request with its body, refuses a chat or a download whose body is off, and
// each test scripts it: a model list, and per path an answer plan or a function that
// makes one.
//
// In a test: `const rt = await startModelRuntime({ models })`, then `rt.url`.
// As a program (`node model-runtime.js serve`, the bundled runtime's stand-in): it
// listens on OLLAMA_HOST and takes its script over HTTP under /__fake/ (see remote()).
const http = require('node:http');
const { sendPlan } = require('./scripted');

// Answers are plans (see scripted.js): a JSON or plain body, NDJSON lines, split, paced,
// stalled or cut; `after` runs as the answer's last piece goes out (or once it has ended).
const LIBRARY = ['qwen3:4b', 'qwen2.5:7b', 'qwen2.5:1.5b', 'qwen2.5-coder:7b', 'qwen2.5-coder:1.5b', 'qwen3:8b',
  'mistral:7b', 'phi4-mini:3.8b', 'gemma3:4b', 'llama3.2:3b', 'tiny:1b'];

// An installed model in the runtime's own shape, from a short description.
function model({ name, size = 1000000000, family = 'qwen2', params = '1.5B', quant = 'Q4_K_M', license = 'Apache License\nVersion 2.0', capabilities = ['completion', 'tools'], loaded = false }) {
  return { name, size, family, params, quant, license, capabilities, loaded };
}

// The NDJSON lines of a streamed chat answer made of these pieces.
function chatLines(pieces, { model: name = 'fake', toolCalls } = {}) {
  const at = '2026-01-01T00:00:00Z';
  const lines = pieces.map((content) => ({ model: name, created_at: at, message: { role: 'assistant', content }, done: false }));
  if (toolCalls) lines.push({ model: name, created_at: at, message: { role: 'assistant', content: '', tool_calls: toolCalls }, done: false });
  lines.push({ model: name, created_at: at, message: { role: 'assistant', content: '' }, done: true, done_reason: 'stop', total_duration: 1000, eval_count: pieces.length });
  return lines;
}

// A whole (not streamed) chat answer, as the runtime gives one for "stream": false:
// the text, and tool calls when given (objects, or [name, arguments] pairs).
function chatReply({ content = '', toolCalls, model: name = 'fake' } = {}) {
  const message = { role: 'assistant', content };
  if (toolCalls) {
    message.tool_calls = toolCalls.map((c) => (Array.isArray(c) ? { function: { name: c[0], arguments: c[1] } } : c));
  }
  return { json: { model: name, created_at: '2026-01-01T00:00:00Z', message, done: true, done_reason: 'stop', total_duration: 1000 } };
}

// A text reply that writes tool calls as JSON lines in a ```json fence, as small models do.
function fencedCalls(calls) {
  const lines = calls.map(([name, args]) => JSON.stringify(args === undefined ? { name } : { name, arguments: args }));
  return chatReply({ content: '```json\n' + lines.join('\n') + '\n```' });
}

const AGENT_OPTIONS = '{"num_ctx":8192,"temperature":0.2}';
const ROLES = ['system', 'user', 'assistant', 'tool'];

// What is wrong with a chat request that carries tools (the Assistant's): the shape the
// runtime documents for a non-streamed chat with tools. Answered with 400, as the runtime
// answers a request it cannot read.
function agentProblems({ json }) {
  const out = [];
  const keys = Object.keys(json).sort();
  const want = ['messages', 'model', 'options', 'stream', 'tools'];
  const thinks = typeof json.model === 'string' && (json.model.startsWith('qwen3') || json.model.includes('deepseek-r1'));
  if (thinks) want.push('think');
  if (JSON.stringify(keys) !== JSON.stringify(want.sort())) out.push(`body keys ${keys}`);
  if (thinks && json.think !== false) out.push('think');
  if (json.stream !== false) out.push('stream');
  if (JSON.stringify(json.options) !== AGENT_OPTIONS) out.push('options');
  const toolsOk = Array.isArray(json.tools) && json.tools.every((t) => t && t.type === 'function' && t.function
    && typeof t.function.name === 'string' && typeof t.function.description === 'string' && t.function.parameters
    && t.function.parameters.type === 'object');
  if (!toolsOk) out.push('tools');
  const messages = Array.isArray(json.messages) ? json.messages : [];
  if (!messages.length || messages[0].role !== 'system') out.push('first message is not the instructions');
  for (const [i, m] of messages.entries()) {
    const mk = m && typeof m === 'object' ? Object.keys(m) : [];
    if (!ROLES.includes(m && m.role)) out.push(`messages[${i}].role`);
    else if (m.role === 'assistant' && mk.includes('tool_calls') && !(m.tool_calls === null || Array.isArray(m.tool_calls))) out.push(`messages[${i}].tool_calls`);
    else if (m.role === 'tool' && (typeof m.tool_name !== 'string' || typeof m.content !== 'string')) out.push(`messages[${i}] tool shape`);
    else if (m.role !== 'assistant' && typeof m.content !== 'string') out.push(`messages[${i}].content`);
  }
  return out;
}

const RELAY_ROLES = ['system', 'user', 'assistant'];

// What is wrong with a chat request without tools (the chat relay's): a streamed chat of
// plain messages at a temperature of 0.2.
function relayProblems({ json }) {
  if (!json || typeof json !== 'object' || Array.isArray(json)) return ['body is not a JSON object'];
  const out = [];
  const keys = Object.keys(json);
  if (JSON.stringify(keys) !== '["messages","model","options","stream"]') out.push(`body keys ${keys}`);
  if (typeof json.model !== 'string' || !json.model) out.push('model');
  if (JSON.stringify(json.options) !== '{"temperature":0.2}') out.push('options');
  if (json.stream !== true) out.push('stream');
  const messagesOk = Array.isArray(json.messages) && json.messages.every((m) => m && JSON.stringify(Object.keys(m)) === '["content","role"]'
    && typeof m.content === 'string' && RELAY_ROLES.includes(m.role));
  if (!messagesOk) out.push('messages');
  return out;
}

// What is wrong with a download request: a streamed pull of one model by name.
function pullProblems({ json }) {
  if (!json || typeof json !== 'object' || Array.isArray(json)) return ['body is not a JSON object'];
  const out = [];
  if (JSON.stringify(Object.keys(json)) !== '["model","stream"]') out.push(`body keys ${Object.keys(json)}`);
  if (typeof json.model !== 'string' || !json.model) out.push('model');
  if (json.stream !== true) out.push('stream');
  return out;
}

// The progress lines of a download of `total` bytes in `steps` pieces.
function pullLines(total = 1000000, steps = 4, digest = 'sha256:5eed') {
  const lines = [{ status: 'pulling manifest' }];
  for (let i = 0; i <= steps; i++) lines.push({ status: `pulling ${digest.slice(7, 19)}`, digest, total, completed: Math.round((total * i) / steps) });
  lines.push({ status: 'verifying sha256 digest' }, { status: 'writing manifest' }, { status: 'success' });
  return lines;
}

class ModelRuntime {
  constructor({ models = [], version = '0.9.9-fake', reply = 'Hello from the fake runtime.' } = {}) {
    this.models = models.map(model);
    this.version = version;
    this.reply = reply;
    this.plans = new Map(); // path -> [{ plan, once }]
    this.requests = [];
    this.open = new Set();
    this.connections = 0; // numbers each connection, so a test sees which answers shared one
    this.server = http.createServer((req, res) => this.handle(req, res));
    this.server.on('connection', (s) => {
      s.number = ++this.connections;
      this.open.add(s);
      s.on('close', () => this.open.delete(s));
    });
  }

  get url() { return `http://127.0.0.1:${this.port}`; }

  listen(port = 0, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => { this.port = this.server.address().port; resolve(this); });
    });
  }

  async close() {
    for (const s of this.open) s.destroy();
    await new Promise((resolve) => this.server.close(resolve));
  }

  // Scripts the answer for a path (e.g. '/api/chat'): a plan or (request) => plan.
  // once: for the next request only; otherwise until replaced or cleared.
  answer(path, plan, { once = false } = {}) {
    if (!once) this.plans.set(path, []);
    const list = this.plans.get(path) || [];
    list.push({ plan, once });
    this.plans.set(path, list);
    return this;
  }

  clear(path) { this.plans.delete(path); }

  setModels(list) { this.models = list.map(model); }

  // The logged requests to one path (or all).
  requestsTo(path) { return path ? this.requests.filter((r) => r.path === path) : this.requests; }

  async waitForRequests(path, count = 1, timeout = 10000) {
    const deadline = Date.now() + timeout;
    while (this.requestsTo(path).length < count) {
      if (Date.now() > deadline) throw new Error(`fake runtime: no ${count} requests to ${path}; got ${JSON.stringify(this.requests.map((r) => r.path))}`);
      await new Promise((r) => setTimeout(r, 10));
    }
    return this.requestsTo(path);
  }

  planFor(path, request) {
    const list = this.plans.get(path);
    if (!list || !list.length) return null;
    const entry = list[0];
    if (entry.once) list.shift();
    return typeof entry.plan === 'function' ? entry.plan(request, this) : entry.plan;
  }

  handle(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      let json;
      try { json = raw ? JSON.parse(raw) : undefined; } catch { json = undefined; }
      const path = req.url.split('?')[0];
      const request = { method: req.method, path, headers: req.headers, rawHeaders: req.rawHeaders, body: raw, json, at: Date.now(), connection: req.socket.number };
      this.requests.push(request);
      if (path.startsWith('/__fake/')) return this.remote(request, res);
      if (req.method === 'POST' && path === '/api/chat') request.problems = json && json.tools !== undefined ? agentProblems(request) : relayProblems(request);
      if (req.method === 'POST' && path === '/api/pull') request.problems = pullProblems(request);
      if (request.problems && request.problems.length) return sendPlan(res, { status: 400, json: { error: `fake runtime refused: ${request.problems.join(', ')}` } }, request);
      const plan = this.planFor(path, request) || this.standard(request);
      // A real runtime has the model in place when it says "success", so a page that
      // lists models the moment the helper has seen that line finds it.
      let ran = false;
      const after = () => { if (!ran && plan.after) { ran = true; plan.after(); } };
      sendPlan(res, { ...plan, beforeLast: after }, request).then(after);
    });
  }

  // The runtime's ordinary answers from its model list.
  standard({ method, path, json }) {
    const name = json && json.model;
    const found = this.models.find((m) => m.name === name);
    const notFound = { status: 404, json: { error: `model '${name}' not found` } };
    const key = `${method} ${path}`;
    if (key === 'GET /api/version') return { json: { version: this.version } };
    if (key === 'GET /api/tags') {
      return { json: { models: this.models.map((m) => ({ name: m.name, model: m.name, modified_at: '2026-01-01T00:00:00Z', size: m.size, digest: 'sha256:5eed', details: { format: 'gguf', family: m.family, parameter_size: m.params, quantization_level: m.quant } })) } };
    }
    if (key === 'GET /api/ps') return { json: { models: this.models.filter((m) => m.loaded).map((m) => ({ name: m.name, model: m.name, size: m.size })) } };
    if (key === 'POST /api/show') {
      if (!found) return notFound;
      return { json: { license: found.license, capabilities: found.capabilities, details: { family: found.family, parameter_size: found.params }, modelfile: '# fake' } };
    }
    if (key === 'POST /api/pull') {
      if (!LIBRARY.includes(name)) return { status: 500, json: { error: 'pull model manifest: file does not exist' } };
      return {
        lines: pullLines(),
        after: () => { if (!this.models.some((m) => m.name === name)) this.models.push(model({ name })); },
      };
    }
    if (key === 'DELETE /api/delete') {
      if (!found) return notFound;
      this.models = this.models.filter((m) => m !== found);
      return { json: {} };
    }
    if (key === 'POST /api/chat') {
      if (!found) return { status: 404, json: { error: `model "${name}" not found, try pulling it first` } };
      const pieces = this.reply.match(/\S+\s*/g) || [];
      if (json.stream === false) return { json: { model: name, created_at: '2026-01-01T00:00:00Z', message: { role: 'assistant', content: this.reply }, done: true, done_reason: 'stop' } };
      return { lines: chatLines(pieces, { model: name }) };
    }
    return { status: 404, text: '404 page not found' };
  }

  // The control surface of a runtime running as its own program.
  remote(request, res) {
    const reply = (value) => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(JSON.stringify(value)); };
    const { path, json } = request;
    if (path === '/__fake/requests') return reply(this.requests.filter((r) => !r.path.startsWith('/__fake/')));
    if (path === '/__fake/info') return reply({ argv: process.argv.slice(2), pid: process.pid, ppid: process.ppid, env: { OLLAMA_HOST: process.env.OLLAMA_HOST, OLLAMA_MODELS: process.env.OLLAMA_MODELS } });
    if (path === '/__fake/models') { this.setModels(json || []); return reply({ ok: true }); }
    if (path === '/__fake/answer') { this.answer(json.path, json.plan, { once: json.once }); return reply({ ok: true }); }
    res.writeHead(404);
    res.end();
  }
}

async function startModelRuntime(options = {}) {
  const rt = new ModelRuntime(options);
  return rt.listen(options.port || 0);
}

// A client for a fake runtime that runs as its own program.
function remoteRuntime(url) {
  const call = async (path, body) => {
    const res = await fetch(url + path, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body), headers: { 'content-type': 'application/json' } });
    return res.json();
  };
  return {
    url,
    info: () => call('/__fake/info'),
    requests: () => call('/__fake/requests'),
    setModels: (list) => call('/__fake/models', list),
    answer: (path, plan, { once = false } = {}) => call('/__fake/answer', { path, plan, once }),
  };
}

module.exports = { startModelRuntime, remoteRuntime, ModelRuntime, chatLines, chatReply, fencedCalls, pullLines, model, LIBRARY };

if (require.main === module && process.argv[2] === 'serve') {
  const [host, port] = (process.env.OLLAMA_HOST || '127.0.0.1:11434').split(':');
  const rt = new ModelRuntime({ models: JSON.parse(process.env.QUOR_FAKE_MODELS || '[]') });
  rt.listen(Number(port), host).then(() => console.log(`fake model runtime listening on ${host}:${port}`), (e) => {
    console.error(`fake model runtime: ${e.message}`);
    process.exit(1);
  });
}

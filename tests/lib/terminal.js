'use strict';
// Terminal sessions against a paired helper: tickets, the WebSocket, and reading its output.
const WebSocket = require('ws');

async function ticket(helper) {
  const res = await helper.request('POST', '/v1/pty/ticket');
  if (res.status !== 200) throw new Error(`ticket: ${res.status} ${res.text}`);
  return res.json.ticket;
}

// Opens /v1/pty. Answers the session, or rejects with { status, body } when refused.
// Options: query (appended to the ticket), origin (null for none), ticket.
async function openTerminal(helper, { query = '', origin = helper.origin, ticket: t } = {}) {
  t = t || await ticket(helper);
  const headers = origin ? { Origin: origin } : {};
  const ws = new WebSocket(`ws://127.0.0.1:${helper.port}/v1/pty?ticket=${t}${query}`, { headers });
  const session = new Session(ws);
  await new Promise((resolve, reject) => {
    ws.on('upgrade', (res) => { session.upgradeHeaders = res.rawHeaders; });
    ws.on('open', resolve);
    ws.on('unexpected-response', (req, res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => reject(Object.assign(new Error(`HTTP ${res.statusCode}`), { status: res.statusCode, body })));
    });
    ws.on('error', reject);
  });
  return session;
}

class Session {
  constructor(ws) {
    this.ws = ws;
    this.frames = [];  // { binary, data: Buffer }
    this.output = Buffer.alloc(0);
    this.waiters = [];
    this.closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
    ws.on('message', (data, binary) => {
      this.frames.push({ binary, data });
      if (binary) this.output = Buffer.concat([this.output, data]);
      for (const w of [...this.waiters]) w();
    });
    ws.on('close', () => { for (const w of [...this.waiters]) w(); });
  }

  get text() { return this.output.toString('latin1'); }
  get texts() { return this.frames.filter((f) => !f.binary).map((f) => f.data.toString()); }

  type(d) { this.ws.send(JSON.stringify({ t: 'in', d })); }
  send(obj) { this.ws.send(typeof obj === 'string' ? obj : JSON.stringify(obj)); }

  // Waits until the output (as latin1 text) matches; answers the match.
  waitFor(pattern, timeout = 10000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const m = this.text.match(pattern);
        if (m) { done(); resolve(m); } else if (this.ws.readyState === WebSocket.CLOSED) { done(); reject(new Error(`closed before ${pattern}; output:\n${this.text}`)); }
      };
      const timer = setTimeout(() => { done(); reject(new Error(`timed out waiting for ${pattern}; output:\n${this.text}`)); }, timeout);
      const done = () => { clearTimeout(timer); this.waiters = this.waiters.filter((w) => w !== check); };
      this.waiters.push(check);
      check();
    });
  }

  // Runs a command line and answers what it printed between two markers; the markers are
  // split in the typed line so that the terminal's echo of it never matches.
  async run(command) {
    const id = Math.random().toString(36).slice(2, 8);
    this.type(`printf '%s\\n' "<${id}""[$(${command})]"\n`);
    return (await this.waitFor(new RegExp(`<${id}\\[([^\\]]*)\\]`)))[1];
  }
}

module.exports = { ticket, openTerminal };

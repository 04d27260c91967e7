'use strict';
// Reads a streamed NDJSON answer of the helper as it arrives: each line parsed, with the
// time it came, and a way to walk away mid-stream as a page would.
const http = require('node:http');

// POSTs json to the helper's path; answers { status, headers, lines, text, ended, abort,
// nextLine() }. `ended` settles when the body ends or the connection drops.
function streamPost(helper, target, json, { token = helper.token } = {}) {
  const body = JSON.stringify(json);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: helper.port, method: 'POST', path: target, agent: false,
      headers: { Host: `127.0.0.1:${helper.port}`, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    });
    req.on('error', reject);
    req.on('response', (res) => {
      const out = { status: res.statusCode, headers: res.headers, lines: [], text: '', times: [] };
      let pending = '';
      let waiters = [];
      const wake = () => { const w = waiters; waiters = []; w.forEach((f) => f()); };
      res.setEncoding('utf8');
      res.on('data', (d) => {
        out.text += d;
        pending += d;
        let nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
          const line = pending.slice(0, nl);
          pending = pending.slice(nl + 1);
          let value;
          try { value = JSON.parse(line); } catch { value = { unparsed: line }; }
          out.lines.push(value);
          out.times.push(process.hrtime.bigint());
        }
        wake();
      });
      out.ended = new Promise((r) => { res.on('end', () => { wake(); r(); }); res.on('close', () => { wake(); r(); }); });
      out.abort = () => { req.destroy(); res.destroy(); };
      // Waits until at least n lines have come (or the body ended).
      out.waitLines = async (n, timeout = 10000) => {
        const deadline = Date.now() + timeout;
        while (out.lines.length < n && !res.complete && !res.destroyed) {
          if (Date.now() > deadline) throw new Error(`timed out waiting for ${n} lines; have ${JSON.stringify(out.lines)}`);
          await new Promise((r) => { waiters.push(r); setTimeout(r, 50); });
        }
        return out.lines;
      };
      resolve(out);
    });
    req.end(body);
  });
}

module.exports = { streamPost };

'use strict';
// Sends one scripted HTTP answer, for the fake peers (model runtime, hosted API). A plan:
//   status (200), headers, delayMs before the head;
//   the body: json (a JSON value) | text (plain) | lines (NDJSON: objects or raw strings,
//   each followed by "\n") | chunks (raw pieces, sent as given);
//   split: each piece goes in two halves, so lines arrive cut inside; gapMs between pieces;
//   then: 'end' (default) | 'stall' (keep the answer open) | 'cut' (drop the connection);
//   hold: { after: n, until: a promise }: after n pieces, wait for the promise, then go on;
//   beforeLast: called just before the last piece is written.
// request.closedEarly notes when the helper closed an answer before it was done.

// Waits until a response can take more, or has closed.
function drained(res) {
  return new Promise((resolve) => {
    const done = () => { res.off('drain', done); res.off('close', done); resolve(); };
    res.on('drain', done);
    res.on('close', done);
  });
}

async function sendPlan(res, plan, request = {}) {
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  if (plan.delayMs) await wait(plan.delayMs);
  const headers = { ...(plan.headers || {}) };
  let pieces;
  if (plan.json !== undefined) {
    headers['content-type'] = headers['content-type'] || 'application/json; charset=utf-8';
    pieces = [JSON.stringify(plan.json)];
  } else if (plan.text !== undefined) {
    headers['content-type'] = headers['content-type'] || 'text/plain; charset=utf-8';
    pieces = [plan.text];
  } else if (plan.lines) {
    headers['content-type'] = headers['content-type'] || 'application/x-ndjson';
    pieces = plan.lines.map((l) => (typeof l === 'string' ? l : JSON.stringify(l)) + '\n');
  } else {
    pieces = plan.chunks || [];
  }
  if (plan.split) pieces = pieces.flatMap((p) => (p.length > 1 ? [p.slice(0, p.length >> 1), p.slice(p.length >> 1)] : [p]));
  res.on('close', () => { if (!res.writableFinished) request.closedEarly = Date.now(); });
  res.writeHead(plan.status || 200, headers);
  if (res.flushHeaders) res.flushHeaders();
  // Paced or cut answers hand each piece to the socket before the next step, so a cut
  // drops only what follows; others write as fast as the reader takes them.
  const paced = plan.gapMs || plan.then === 'cut';
  for (const [i, piece] of pieces.entries()) {
    if (plan.hold && i === plan.hold.after) await plan.hold.until;
    if (res.destroyed) return;
    if (plan.beforeLast && i === pieces.length - 1) plan.beforeLast();
    if (paced) await new Promise((r) => res.write(piece, r));
    else if (!res.write(piece)) await drained(res);
    if (plan.gapMs) await wait(plan.gapMs);
  }
  if (plan.then === 'stall') return;
  if (plan.then === 'cut') { res.socket.destroy(); return; }
  res.end();
}

module.exports = { sendPlan };

'use strict';
// Small messages for mail tests, written by hand so each shows one thing.

// A plain message; date in RFC 5322 form.
function plain({ from = 'Ana Ruiz <ana@example.com>', to = 'alice@example.com', subject = 'Hello', date = 'Mon, 02 Mar 2026 10:00:00 +0100', body = 'Hi there.', id } = {}) {
  return [`From: ${from}`, `To: ${to}`, `Subject: ${subject}`, `Date: ${date}`, id ? `Message-ID: <${id}>` : null,
    'Content-Type: text/plain; charset=utf-8', '', body, ''].filter((l) => l !== null).join('\n');
}

// Text, HTML and two attachments (one named with accents and quotes, one without a name),
// to a group of two and a Cc.
const RICH = [
  'From: "Doe, Jane" <jane@example.com>',
  'To: Friends: bob@example.com, Carl <carl@example.com>;',
  'Cc: dora@example.com',
  'Subject: =?UTF-8?B?UmVwb3J0IMOxYW5h?=',
  'Date: Tue, 03 Mar 2026 09:30:00 -0500',
  'Message-ID: <rich-1@example.com>',
  'MIME-Version: 1.0',
  'Content-Type: multipart/mixed; boundary="outer"',
  '',
  '--outer',
  'Content-Type: multipart/alternative; boundary="alt"',
  '',
  '--alt',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'The plain version.',
  '--alt',
  'Content-Type: text/html; charset=utf-8',
  '',
  '<p>The <b>HTML</b> version.</p><script>alert(1)</script>',
  '--alt--',
  '--outer',
  'Content-Type: application/pdf',
  'Content-Disposition: attachment; filename*=UTF-8\'\'r%C3%A9sum%C3%A9%22%5C%09.pdf',
  'Content-Transfer-Encoding: base64',
  '',
  Buffer.from('%PDF-1.4 fake').toString('base64'),
  '--outer',
  'Content-Type: application/octet-stream',
  'Content-Disposition: attachment',
  'Content-Transfer-Encoding: base64',
  '',
  Buffer.alloc(1536, 7).toString('base64'),
  '--outer--',
  '',
].join('\n');

// Only an HTML body: its text comes converted.
const HTML_ONLY = [
  'From: news@example.com',
  'To: alice@example.com',
  'Subject: Only HTML',
  'Content-Type: text/html; charset=utf-8',
  '',
  '<html><head><style>p{color:red}</style></head><body><p>One</p><p>Two<br>Three &amp; four</p>' +
    '<script>var x = 1;</script></body></html>',
  '',
].join('\n');

// Two texts and an attachment whose base64 lacks its "=" padding: the second text and the
// five bytes must both be there to read and download.
const PARTS = [
  'From: list@example.com',
  'To: alice@example.com',
  'Subject: Parts',
  'Content-Type: multipart/mixed; boundary="b"',
  '',
  '--b',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'One',
  '--b',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'Two',
  '--b',
  'Content-Type: application/octet-stream; name="five.bin"',
  'Content-Transfer-Encoding: base64',
  '',
  'AQIDBAU',
  '--b--',
  '',
].join('\n');

module.exports = { plain, RICH, HTML_ONLY, PARTS };

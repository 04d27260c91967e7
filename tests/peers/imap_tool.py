#!/usr/bin/env python3
"""A second IMAP client for tests and benchmarks, on Python's imaplib (plain IMAP on
127.0.0.1 only). Commands, each printing JSON:

    imap_tool.py PORT USER PASSWORD append FOLDER FLAGS FILE...   -> {"appended": n}
    imap_tool.py PORT USER PASSWORD flags FOLDER                  -> {"<uid>": ["\\Seen", ...]}
    imap_tool.py PORT USER PASSWORD create FOLDER                 -> {"ok": true}
    imap_tool.py PORT USER PASSWORD folders                       -> ["INBOX", ...]
    imap_tool.py PORT USER PASSWORD fetch FOLDER UID              -> {"flags": [...], "body": "..."}
"""
import imaplib
import json
import re
import sys


def main():
    port, user, password, command, *args = sys.argv[1:]
    imap = imaplib.IMAP4('127.0.0.1', int(port))
    imap.login(user, password)
    if command == 'append':
        folder, flags, *files = args
        for name in files:
            with open(name, 'rb') as f:
                typ, data = imap.append('"%s"' % folder, flags or None, None, f.read())
            if typ != 'OK':
                raise SystemExit('append failed: %r' % data)
        print(json.dumps({'appended': len(files)}))
    elif command == 'create':
        typ, data = imap.create('"%s"' % args[0])
        print(json.dumps({'ok': typ == 'OK'}))
    elif command == 'folders':
        typ, data = imap.list()
        names = [re.match(rb'\(.*?\) (?:"[^"]*"|NIL) (.*)$', line).group(1).decode().strip('"') for line in data]
        print(json.dumps(names))
    elif command == 'flags':
        imap.select('"%s"' % args[0], readonly=True)
        typ, data = imap.uid('FETCH', '1:*', '(FLAGS)')
        out = {}
        for line in data:
            if not line:
                continue
            m = re.search(rb'UID (\d+)', line)
            f = re.search(rb'FLAGS \(([^)]*)\)', line)
            if m:
                out[m.group(1).decode()] = f.group(1).decode().split() if f else []
        print(json.dumps(out))
    elif command == 'fetch':
        imap.select('"%s"' % args[0], readonly=True)
        typ, data = imap.uid('FETCH', args[1], '(FLAGS BODY.PEEK[])')
        head, body = data[0]
        f = re.search(rb'FLAGS \(([^)]*)\)', head)
        print(json.dumps({'flags': f.group(1).decode().split() if f else [], 'body': body.decode('utf-8', 'replace')}))
    else:
        raise SystemExit('unknown command ' + command)
    imap.logout()


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""The reference client for the mail benchmark: Python's imaplib doing what the helper
does per request (connect, LOGIN, EXAMINE, the same FETCH, LOGOUT), timed per round.

    imap_bench.py PORT USER PASSWORD FOLDER ROUNDS UID...  -> {"list": [ms...], "open": [ms...]}
"""
import imaplib
import json
import sys
import time


def session(port, user, password, folder):
    imap = imaplib.IMAP4('127.0.0.1', port)
    imap.login(user, password)
    typ, data = imap.select('"%s"' % folder, readonly=True)  # EXAMINE
    return imap, int(data[0])


def main():
    port, user, password, folder, rounds, *uids = sys.argv[1:]
    port, rounds = int(port), int(rounds)
    out = {'list': [], 'open': []}
    for _ in range(rounds):
        t = time.perf_counter()
        imap, total = session(port, user, password, folder)
        first = max(1, total - 49)
        imap.fetch('%d:%d' % (first, total), '(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])')
        imap.logout()
        out['list'].append((time.perf_counter() - t) * 1000)
    for uid in uids[:rounds]:
        t = time.perf_counter()
        imap, _ = session(port, user, password, folder)
        imap.uid('FETCH', uid, '(UID BODY.PEEK[])')
        imap.logout()
        out['open'].append((time.perf_counter() - t) * 1000)
    print(json.dumps(out))


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""An SMTP server for tests (aiosmtpd): keeps every message it accepts as one JSON file
{mail_from, rcpt_tos, data} in the folder given, and prints "ready" once it listens.

    smtp_sink.py PORT FOLDER
"""
import asyncio
import json
import os
import sys

from aiosmtpd.controller import Controller


class Keep:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            'mail_from': envelope.mail_from,
            'rcpt_tos': envelope.rcpt_tos,
            'data': envelope.original_content.decode('utf-8', 'replace'),
        }
        path = os.path.join(self.folder, '%04d.json' % self.count)
        with open(path + '.tmp', 'w') as f:
            json.dump(record, f)
        os.rename(path + '.tmp', path)
        return '250 OK'


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    controller = Controller(Keep(folder), hostname='127.0.0.1', port=port)
    controller.start()
    print('ready', flush=True)
    try:
        sys.stdin.read()  # until the test closes our input
    finally:
        controller.stop()


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""SMTP peer for the mail-delivery tests, on 127.0.0.1 only (aiosmtpd).

Prints "PORT <n>" once it listens (on a port chosen by the kernel unless --port), then serves
until it is terminated. Every accepted message is recorded in --outdir as
<n>.eml (the raw message), <n>.from and <n>.rcpt (the envelope).

Modes: plain, starttls (offers STARTTLS; AUTH only after it), implicit (TLS
from the first byte), greet421 (refuses at the greeting), stall (never
answers), greet-then-stall (greets after --greeting-delay seconds, then never
answers).

Faults: --refuse-rcpt ADDR (550), --defer-rcpt ADDR (450, as greylisting
does), --close-at-rcpt ADDR (421 to that RCPT, then the connection is
closed), --max-size N (SIZE N offered; a larger SIZE= at MAIL gets 552),
--refuse-sender, --refuse-data.
"""

import argparse
import asyncio
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class PeerSMTP(SMTP):
    """Closes the connection after every 421 reply, as a server that shuts down does."""

    async def push(self, status):
        await super().push(status)
        text = status if isinstance(status, str) else status.decode("ascii", "replace")
        if text.startswith("421"):
            self.transport.close()


class Recorder:
    def __init__(self, outdir, refused, refuse_data, refuse_sender, deferred=(), closing=()):
        self.outdir = outdir
        self.refuse_sender = refuse_sender
        self.refused = set(refused)
        self.deferred = set(deferred)
        self.closing = set(closing)
        self.refuse_data = refuse_data
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.refuse_sender:
            return "550 5.7.1 Sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Mailbox unavailable"
        if address in self.deferred:
            return "450 4.2.0 Greylisted, try again later"
        if address in self.closing:
            return "421 4.3.2 Service shutting down"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.refuse_data:
            return "554 5.6.0 Message refused"
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".from", "w") as f:
            f.write(envelope.mail_from)
        with open(base + ".rcpt", "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        return "250 OK"


def make_authenticator(credentials):
    user, _, password = credentials.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    return authenticate


async def serve(args):
    loop = asyncio.get_running_loop()
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    if args.mode == "greet421":
        async def refuse(reader, writer):
            writer.write(b"421 4.3.2 Service not available\r\n")
            await writer.drain()
            writer.close()
        server = await asyncio.start_server(refuse, args.host, args.port)
    elif args.mode == "stall":
        async def stall(reader, writer):
            await reader.read()
            writer.close()
        server = await asyncio.start_server(stall, args.host, args.port)
    elif args.mode == "greet-then-stall":
        async def greet_then_stall(reader, writer):
            await asyncio.sleep(args.greeting_delay)
            writer.write(b"220 smtp.test ESMTP test peer\r\n")
            await writer.drain()
            await reader.read()
            writer.close()
        server = await asyncio.start_server(greet_then_stall, args.host, args.port)
    else:
        handler = Recorder(args.outdir, args.refuse_rcpt, args.refuse_data, args.refuse_sender,
                           args.defer_rcpt, args.close_at_rcpt)
        options = dict(hostname="smtp.test", ident="test peer")
        if args.max_size:
            options["data_size_limit"] = args.max_size
        if args.auth:
            options["authenticator"] = make_authenticator(args.auth)
        if args.mode == "starttls":
            options["tls_context"] = context
        if args.mode == "implicit":
            options["auth_require_tls"] = False
        server = await loop.create_server(lambda: PeerSMTP(handler, **options), args.host, args.port,
                                          ssl=context if args.mode == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="plain",
                        choices=["plain", "starttls", "implicit", "greet421", "stall", "greet-then-stall"])
    parser.add_argument("--greeting-delay", type=float, default=0.0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--auth", help="user:password")
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--defer-rcpt", action="append", default=[])
    parser.add_argument("--close-at-rcpt", action="append", default=[])
    parser.add_argument("--max-size", type=int, default=0)
    parser.add_argument("--refuse-data", action="store_true")
    parser.add_argument("--refuse-sender", action="store_true")
    parser.add_argument("--outdir", default=".")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    if not args.host.startswith("127."):
        parser.error("the test peer listens on loopback only")
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

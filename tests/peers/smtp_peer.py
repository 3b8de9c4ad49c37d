#!/usr/bin/python3
"""Loopback SMTP sink over TLS (aiosmtpd).

--mode starttls: plain SMTP that requires STARTTLS before anything else;
--mode smtps: TLS from the first byte. AUTH (PLAIN, LOGIN) is offered after
TLS and accepts --user/--password only. The port (free, or --port) is printed
as the first line of stdout. Each message N is stored as DIR/msg-N.eml (the
bytes received), DIR/msg-N.body (its text part, decoded), DIR/msg-N.att-K
(attachment K, decoded) and DIR/msg-N.meta: lines "mail_from=", "rcpt=" (one
per envelope recipient), "login=", "subject=", "from=", "to=", "cc=",
"bcc_header=", "body_type=", "attachment=K NAME TYPE" and "defect=", as
Python's email package reads the message. Stops when stdin closes or after --lifetime.
"""
import argparse
import email
import email.policy
import os
import socket
import ssl
import sys
import threading
import warnings
import logging

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        base = os.path.join(self.out_dir, "msg-%d" % n)
        lines = ["mail_from=" + envelope.mail_from]
        lines += ["rcpt=" + r for r in envelope.rcpt_tos]
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else ""
        lines += ["login=" + login, "subject=" + str(msg["Subject"]), "from=" + str(msg["From"]),
                  "to=" + str(msg["To"]), "cc=" + (str(msg["Cc"]) if msg["Cc"] else ""),
                  "bcc_header=" + (str(msg["Bcc"]) if msg["Bcc"] else "")]
        body_seen = False
        k = 0
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_content_disposition() == "attachment":
                k += 1
                with open("%s.att-%d" % (base, k), "wb") as f:
                    f.write(part.get_payload(decode=True))
                lines.append("attachment=%d %s %s" % (k, part.get_filename(), part.get_content_type()))
            elif not body_seen:
                body_seen = True
                with open(base + ".body", "w", encoding="utf-8") as f:
                    f.write(part.get_content())
                lines.append("body_type=" + part.get_content_type())
        lines += ["defect=" + str(d) for d in msg.defects]
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".tmp", base + ".meta")
        return "250 Message accepted"


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
              and auth_data.password == self.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    # Refused handshakes are part of the tests; their tracebacks are noise.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--mode", choices=["starttls", "smtps"], default="starttls")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="usuario")
    parser.add_argument("--password", default="segredo")
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    port = args.port or free_port()
    common = dict(hostname="127.0.0.1", port=port, authenticator=Authenticator(args.user, args.password),
                  auth_require_tls=True)
    if args.mode == "smtps":
        controller = Controller(Sink(args.out_dir), ssl_context=ctx, **common)
    else:
        controller = Controller(Sink(args.out_dir), tls_context=ctx, require_starttls=True, **common)
    controller.start()

    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(port, flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Loopback SMTP sink over TLS (aiosmtpd).

--mode starttls: plain SMTP that requires STARTTLS before anything else;
--mode smtps: TLS from the first byte. AUTH (PLAIN, LOGIN) is offered after
TLS and accepts --user/--password only. The port (free, or --port) is printed
as the first line of stdout. Each message is stored as DIR/msg-N.eml (the
bytes received) and DIR/msg-N.json (envelope, login, and the message as
Python's email package reads it). Stops when stdin closes or after --lifetime.
"""
import argparse
import base64
import email
import email.header
import email.policy
import json
import os
import socket
import ssl
import sys
import threading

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
        attachments = []
        body = ""
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_content_disposition() == "attachment":
                attachments.append({
                    "filename": part.get_filename(),
                    "content_type": part.get_content_type(),
                    "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
                })
            elif not body:
                body = part.get_content()
                body_type = part.get_content_type()
        data = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "",
            "subject": str(msg["Subject"]),
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "cc": str(msg["Cc"]) if msg["Cc"] else "",
            "bcc_header": str(msg["Bcc"]) if msg["Bcc"] else "",
            "body": body,
            "body_type": body_type if body else "",
            "attachments": attachments,
            "defects": [str(d) for d in msg.defects],
        }
        with open(os.path.join(self.out_dir, "msg-%d.eml" % n), "wb") as f:
            f.write(raw)
        tmp = os.path.join(self.out_dir, ".msg-%d.tmp" % n)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False)
        os.rename(tmp, os.path.join(self.out_dir, "msg-%d.json" % n))
        return "250 Message accepted"


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
              and auth_data.password == self.password)
        return AuthResult(success=ok, handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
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

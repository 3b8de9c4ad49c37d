#!/usr/bin/python3
"""Loopback HTTPS service standing in for an authority's web service.

Listens on 127.0.0.1 (a free port, printed as the first line of stdout) and
records every request N as DIR/request-N.body (the bytes received) and
DIR/request-N.meta, lines of "method=", "path=", "client_cn=" (subject CN of
the client certificate) and one "header=Name: value" per header. Stops when its stdin
closes or after --lifetime seconds.

What it answers depends on the path:
  /fault          SOAP 1.2 Fault, HTTP 500
  /fault11        SOAP 1.1 Fault, HTTP 500
  /error500       HTTP 500 with a plain text body
  /sleep/MS       sleeps MS milliseconds, then answers as below
  /files/NAME     GET: the file NAME of --serve-dir (404 when missing)
  /answer/S/NAME  POST: the file NAME of --serve-dir as a SOAP 1.2 answer with
                  HTTP status S
  anything else   a SOAP 1.2 envelope holding a retConsStatServ document
"""
import argparse
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time

ANSWER = (
    '<?xml version="1.0" encoding="utf-8"?>'
    '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">'
    '<soap:Body><nfeResultMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4">'
    '<retConsStatServ xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">'
    '<tpAmb>2</tpAmb><cStat>107</cStat><xMotivo>Servi\u00e7o em Opera\u00e7\u00e3o</xMotivo>'
    '</retConsStatServ></nfeResultMsg></soap:Body></soap:Envelope>'
)

FAULT12 = (
    '<?xml version="1.0" encoding="utf-8"?>'
    '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">'
    '<soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>'
    '<soap:Reason><soap:Text xml:lang="pt">Servidor indispon\u00edvel para teste</soap:Text></soap:Reason>'
    '</soap:Fault></soap:Body></soap:Envelope>'
)

FAULT11 = (
    '<?xml version="1.0" encoding="utf-8"?>'
    '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
    '<soap:Body><soap:Fault><faultcode>soap:Client</faultcode>'
    '<faultstring>Requisicao rejeitada</faultstring></soap:Fault></soap:Body></soap:Envelope>'
)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        server = self.server
        with server.lock:
            server.count += 1
            n = server.count
        cert = self.connection.getpeercert() if hasattr(self.connection, "getpeercert") else None
        cn = ""
        for rdn in (cert or {}).get("subject", ()):
            for key, value in rdn:
                if key == "commonName":
                    cn = value
        lines = ["method=" + self.command, "path=" + self.path, "client_cn=" + cn]
        lines += ["header=%s: %s" % (k, v) for k, v in self.headers.items()]
        base = os.path.join(server.log_dir, "request-%d" % n)
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".tmp", base + ".meta")

    def send(self, status, body, ctype):
        payload = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def answer(self, path):
        if path.startswith("/sleep/"):
            parts = path.split("/")
            time.sleep(int(parts[2]) / 1000.0)
            path = "/" + "/".join(parts[3:])
        if path.startswith("/fault11"):
            self.send(500, FAULT11, "text/xml; charset=utf-8")
        elif path.startswith("/fault"):
            self.send(500, FAULT12, "application/soap+xml; charset=utf-8")
        elif path.startswith("/error500"):
            self.send(500, "Erro interno do servidor de teste", "text/plain; charset=utf-8")
        else:
            self.send(200, ANSWER, "application/soap+xml; charset=utf-8")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record(body)
        if self.path.startswith("/answer/") and self.server.serve_dir:
            parts = self.path.split("/")
            full = os.path.join(self.server.serve_dir, os.path.basename(parts[3]))
            with open(full, "rb") as f:
                self.send(int(parts[2]), f.read(), "application/soap+xml; charset=utf-8")
            return
        self.answer(self.path)

    def do_GET(self):
        self.record(b"")
        if self.path.startswith("/files/") and self.server.serve_dir:
            name = os.path.basename(self.path[len("/files/"):])
            full = os.path.join(self.server.serve_dir, name)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    self.send(200, f.read(), "application/zip")
                return
            self.send(404, "not found", "text/plain")
            return
        self.answer(self.path)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake runs in the request's own thread, so a client that
        # fails it or stalls never blocks the others.
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            with self.lock:
                self.handshake_failures += 1
            return
        self.RequestHandlerClass(tls, client_address, self)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--client-ca", default="")
    parser.add_argument("--client-cert", choices=["required", "optional", "none"], default="required")
    parser.add_argument("--log-dir", required=True)
    parser.add_argument("--serve-dir", default="")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    if args.client_ca and args.client_cert != "none":
        ctx.load_verify_locations(args.client_ca)
        ctx.verify_mode = ssl.CERT_REQUIRED if args.client_cert == "required" else ssl.CERT_OPTIONAL

    server = Server(("127.0.0.1", 0), Handler)
    server.context = ctx
    server.lock = threading.Lock()
    server.count = 0
    server.handshake_failures = 0
    server.log_dir = args.log_dir
    server.serve_dir = args.serve_dir

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

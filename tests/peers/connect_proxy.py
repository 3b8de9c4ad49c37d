#!/usr/bin/python3
"""Loopback HTTP proxy that tunnels CONNECT requests to 127.0.0.1 only.

Requires "Proxy-Authorization: Basic" with --user/--password (407 otherwise).
Prints its free port as the first line of stdout and appends one line per
request to DIR/proxy.log: "CONNECT target user=NAME ok|refused". Stops when its
stdin closes or after --lifetime seconds.
"""
import argparse
import base64
import os
import select
import socket
import sys
import threading


def handle(client, args, lock):
    try:
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = client.recv(4096)
            if not chunk:
                return
            data += chunk
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        method, target = head[0].split(" ")[:2]
        user, ok = "", False
        for line in head[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "proxy-authorization":
                scheme, _, token = value.strip().partition(" ")
                if scheme.lower() == "basic":
                    user, _, password = base64.b64decode(token).decode("utf-8").partition(":")
                    ok = user == args.user and password == args.password
        host, _, port = target.rpartition(":")
        allowed = method == "CONNECT" and host == "127.0.0.1"
        with lock:
            with open(os.path.join(args.log_dir, "proxy.log"), "a", encoding="utf-8") as f:
                f.write("%s %s user=%s %s\n" % (method, target, user, "ok" if ok and allowed else "refused"))
        if not ok:
            client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                           b"Proxy-Authenticate: Basic realm=\"teste\"\r\nContent-Length: 0\r\n\r\n")
            return
        if not allowed:
            client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        sockets = [client, upstream]
        while True:
            readable, _, _ = select.select(sockets, [], [], 30)
            if not readable:
                return
            for s in readable:
                chunk = s.recv(65536)
                if not chunk:
                    return
                (upstream if s is client else client).sendall(chunk)
    except OSError:
        pass
    finally:
        client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", default="proxyuser")
    parser.add_argument("--password", default="proxysenha")
    parser.add_argument("--log-dir", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    lock = threading.Lock()

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=handle, args=(client, args, lock), daemon=True).start()


if __name__ == "__main__":
    main()

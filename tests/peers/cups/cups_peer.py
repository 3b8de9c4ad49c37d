#!/usr/bin/python3
"""A private CUPS daemon with PDF queues (cups-pdf), for the print tests.

Everything the daemon keeps is under --dir: its configuration, spool, cache,
state, logs, a socket (DIR/cups.sock) and the PDFs of each queue
(DIR/out/<queue>/). It listens on 127.0.0.1 on a free port, printed as the
first line of stdout once the queues are ready. Stops the daemon, and removes
what it left outside DIR, when stdin closes, on SIGTERM or after --lifetime.
See README.md beside this file.
"""
import argparse
import ctypes
import glob
import os
import re
import secrets
import select
import signal
import socket
import subprocess
import sys
import time

PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
CUPSD = "/usr/sbin/cupsd"
# cups-pdf reads its settings from this folder only, one file per device URI.
CUPS_PDF_CONF = "/etc/cups/cups-pdf-%s.conf"
TAG_PREFIX = "kro"

CUPSD_CONF = """LogLevel info
Listen 127.0.0.1:{port}
Listen {dir}/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
PreserveJobHistory Yes
PreserveJobFiles No
MaxJobTime 120
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
"""

CUPS_FILES_CONF = """ServerRoot {dir}/etc
RequestRoot {dir}/spool
TempDir {dir}/spool/tmp
CacheDir {dir}/cache
StateDir {dir}/state
ErrorLog {dir}/log/error_log
AccessLog {dir}/log/access_log
PageLog {dir}/log/page_log
Printcap {dir}/printcap
User lp
Group lp
SystemGroup root
Sandboxing Relaxed
"""

CUPS_PDF_SETTINGS = """Out {out}
AnonDirName {out}
Spool {dir}/cups-pdf
GSTmp {dir}/cups-pdf
Log {dir}/log
Grp root
Label 2
TitlePref 0
LogType 3
"""


def fail(message):
    sys.stderr.write("cups_peer: %s\n" % message)
    sys.exit(2)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def remove_stale_settings():
    # Settings of peers that were killed before they could clean up.
    for conf in glob.glob(CUPS_PDF_CONF % (TAG_PREFIX + "*")):
        m = re.search(r"cups-pdf-%s(\d+)-" % TAG_PREFIX, conf)
        if not m:
            continue
        try:
            os.kill(int(m.group(1)), 0)
        except ProcessLookupError:
            try:
                os.remove(conf)
            except OSError:
                pass
        except PermissionError:
            pass


class Peer:
    def __init__(self, folder, printers):
        self.dir = os.path.abspath(folder)
        self.printers = printers
        self.tag = "%s%d-%s" % (TAG_PREFIX, os.getpid(), secrets.token_hex(3))
        self.settings = []
        self.daemon = None

    def prepare(self):
        for sub in ("etc", "spool/tmp", "cache", "state", "log", "cups-pdf"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        os.chmod(self.dir, 0o755)
        with open(os.path.join(self.dir, "etc/cups-files.conf"), "w") as f:
            f.write(CUPS_FILES_CONF.format(dir=self.dir))
        for name, _, _ in self.printers:
            out = os.path.join(self.dir, "out", name)
            os.makedirs(out, exist_ok=True)
            conf = CUPS_PDF_CONF % self.uri_name(name)
            with open(conf, "w") as f:
                f.write(CUPS_PDF_SETTINGS.format(out=out, dir=self.dir))
            self.settings.append(conf)

    def uri_name(self, printer):
        return "%s-%s" % (self.tag, printer)

    def start_daemon(self):
        for _ in range(5):
            port = free_port()
            with open(os.path.join(self.dir, "etc/cupsd.conf"), "w") as f:
                f.write(CUPSD_CONF.format(port=port, dir=self.dir))
            out = open(os.path.join(self.dir, "log/cupsd.out"), "ab")
            self.daemon = subprocess.Popen(
                [CUPSD, "-f", "-c", os.path.join(self.dir, "etc/cupsd.conf"),
                 "-s", os.path.join(self.dir, "etc/cups-files.conf")],
                stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=self.env(),
                preexec_fn=die_with_parent)
            out.close()
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and self.daemon.poll() is None:
                if listening(port) and os.path.exists(os.path.join(self.dir, "cups.sock")):
                    return port
                time.sleep(0.05)
            self.stop_daemon()  # the port was taken meanwhile, or it did not start
        fail("cupsd did not start; see %s/log" % self.dir)

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("PRINTER", "LPDEST", "CUPS_SERVER")}
        env["CUPS_SERVER"] = os.path.join(self.dir, "cups.sock")
        env["LC_ALL"] = "C"
        return env

    def admin(self, *args):
        r = subprocess.run(list(args), env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # lpadmin warns that PPD files are deprecated; only the status counts.
        if r.returncode != 0:
            fail("%s failed: %s" % (" ".join(args), r.stdout.strip()))

    def add_printers(self):
        for name, state, reason in self.printers:
            # cups-pdf takes PostScript. The queue's PDF-to-PostScript step is
            # cairo's, which keeps text as text around transparent parts:
            # ghostscript's draws all text as outlines and poppler's turns a
            # page with transparency (the homologation stamp) into a picture.
            self.admin("/usr/sbin/lpadmin", "-p", name, "-E", "-v", "cups-pdf:/" + self.uri_name(name),
                       "-P", PPD, "-o", "pdftops-renderer-default=pdftocairo")
            if state == "stopped":
                self.admin("/usr/sbin/cupsdisable", "-r", reason, name)
            elif state == "rejecting":
                self.admin("/usr/sbin/cupsreject", "-r", reason, name)
        if self.printers:
            self.admin("/usr/sbin/lpadmin", "-d", self.printers[0][0])

    def stop_daemon(self):
        if self.daemon and self.daemon.poll() is None:
            self.daemon.terminate()
            try:
                self.daemon.wait(10)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()
        self.daemon = None

    def stop(self):
        self.stop_daemon()
        for conf in self.settings:
            try:
                os.remove(conf)
            except OSError:
                pass
        self.settings = []


def die_with_parent():
    # The daemon must not outlive a peer that is killed.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    os.setsid()


def parse_printer(text):
    parts = text.split(":", 2)
    name = parts[0]
    if not re.fullmatch(r"[A-Za-z0-9_]+", name):
        fail("invalid queue name: %s" % name)
    state = parts[1] if len(parts) > 1 else "idle"
    if state not in ("idle", "stopped", "rejecting"):
        fail("invalid queue state: %s" % state)
    reason = parts[2] if len(parts) > 2 else ""
    return name, state, reason


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dir", required=True, help="folder of the daemon; created")
    ap.add_argument("--printer", action="append", default=[],
                    help="NAME, NAME:stopped:REASON or NAME:rejecting:REASON; the first is the default")
    ap.add_argument("--lifetime", type=float, default=900, help="seconds before it stops by itself")
    args = ap.parse_args()
    if os.geteuid() != 0:
        fail("needs root: cupsd runs the cups-pdf backend as root only")
    for path in (CUPSD, PPD, "/usr/lib/cups/backend/cups-pdf"):
        if not os.path.exists(path):
            fail("%s is missing: run scripts/setup.sh" % path)
    remove_stale_settings()
    peer = Peer(args.dir, [parse_printer(p) for p in args.printer])

    def on_signal(signum, frame):
        peer.stop()
        sys.exit(0)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        peer.prepare()
        port = peer.start_daemon()
        peer.add_printers()
        sys.stdout.write("%d\n" % port)
        sys.stdout.flush()
        deadline = time.monotonic() + args.lifetime
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([sys.stdin], [], [], left)
            if ready and not os.read(sys.stdin.fileno(), 4096):
                break
            if peer.daemon is None or peer.daemon.poll() is not None:
                break
    finally:
        peer.stop()


if __name__ == "__main__":
    main()

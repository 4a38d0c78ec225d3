"""A private cupsd for tests: its own directories under a scratch root, one
loopback port, no browsing, jobs retried every second. A backend, when
given, is installed in its own ServerBin as `make install` puts it (mode
0700, so cupsd runs it as root).

`skip()` ends the test with exit status 77 (skipped) and the reason."""
import ctypes
import grp
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import time

SKIP = 77
DEADLINE_S = 25


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def tool(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/usr/bin:/sbin")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def set_parent_death_signal():
    # cupsd goes when the test goes, however the test ends.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class PrivateCupsd:
    def __init__(self, root, backend=None, usb_root=None, system_backends=()):
        self.root = root
        self.port = free_port()
        self.proc = None
        self.env = dict(os.environ, CUPS_SERVER="127.0.0.1:%d" % self.port)
        self.env.pop("CUPS_USER", None)
        t = root
        for d in ("etc/ppd", "spool/tmp", "log", "cache", "state", "serverbin/backend"):
            os.makedirs(os.path.join(t, d), exist_ok=True)
        for d in ("daemon", "filter", "driver", "notifier"):
            if os.path.exists("/usr/lib/cups/" + d):
                os.symlink("/usr/lib/cups/" + d, os.path.join(t, "serverbin", d))
        for name in system_backends:  # e.g. "ipp", for queues on IPP printers
            os.symlink("/usr/lib/cups/backend/" + name, os.path.join(t, "serverbin/backend", name))
        installed = os.path.join(t, "serverbin/backend/zekora")
        if not backend:
            pass
        elif usb_root:
            # The backend runs under umockdev's preload, which cupsd would
            # drop from the environment, so a wrapper puts it in.
            with open(installed, "w") as f:
                f.write("#!/bin/sh\nLD_PRELOAD=libumockdev-preload.so.0 exec %s \"$@\"\n" % backend)
        else:
            shutil.copyfile(backend, installed)
        if backend:
            os.chmod(installed, 0o700)  # as installed: cupsd runs it as root
        for d in (t, t + "/serverbin", t + "/serverbin/backend"):
            os.chmod(d, 0o755)
        if os.geteuid() == 0:
            user, group = "lp", "lp"
        else:
            user = pwd.getpwuid(os.geteuid()).pw_name
            group = grp.getgrgid(os.getegid()).gr_name
        with open(t + "/etc/cups-files.conf", "w") as f:
            f.write("""ServerRoot {t}/etc
RequestRoot {t}/spool
TempDir {t}/spool/tmp
CacheDir {t}/cache
StateDir {t}/state
ServerBin {t}/serverbin
DataDir /usr/share/cups
ErrorLog {t}/log/error_log
AccessLog {t}/log/access_log
PageLog {t}/log/page_log
Printcap {t}/printcap
User {user}
Group {group}
SystemGroup {system}
FileDevice No
""".format(t=t, user=user, group=group, system="root" if os.geteuid() == 0 else group))
            if usb_root:
                f.write("SetEnv UMOCKDEV_DIR %s\n" % usb_root)
        with open(t + "/etc/cupsd.conf", "w") as f:
            f.write("""LogLevel debug
MaxLogSize 0
Listen 127.0.0.1:{port}
Listen {t}/cups.sock
Browsing No
JobRetryInterval 1
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow from 127.0.0.1
  Allow from @LOCAL
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""".format(port=self.port, t=t))

    def args(self):
        return ["-c", self.root + "/etc/cupsd.conf", "-s", self.root + "/etc/cups-files.conf"]

    def start(self):
        cupsd = tool("cupsd")
        test = subprocess.run([cupsd, "-t"] + self.args(), capture_output=True, text=True)
        if test.returncode != 0:
            skip("cupsd refuses the test configuration: " + (test.stderr or test.stdout).strip())
        self.proc = subprocess.Popen([cupsd, "-f"] + self.args(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     preexec_fn=set_parent_death_signal)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                skip("cupsd cannot start: " + self.proc.stderr.read().decode(errors="replace").strip()
                     + " " + self.log()[-500:])
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.1)
        skip("cupsd did not listen on 127.0.0.1:%d within 10 s" % self.port)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def log(self):
        try:
            with open(self.root + "/log/error_log", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def run(self, *argv):
        return subprocess.run([tool(argv[0])] + list(argv[1:]), env=self.env, capture_output=True,
                              text=True, timeout=DEADLINE_S)


def wait_for(condition, seconds=DEADLINE_S):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False

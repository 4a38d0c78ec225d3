#!/usr/bin/python3
"""zekora-printer-app on a shared machine: who may do what, which devices
it opens, what a request may cost, and one control socket per instance.

The server runs as the unprivileged user `nobody` with the groups its
systemd unit gives it (read from the unit file), the way the unit runs it;
clients are `nobody` too, with ipptool. An administrator and a user who is
not one are made for the test (useradd, removed at the end); the admin
group is one made for the test as well.

What is checked:
- the unit: its own user, the printer groups, no new privileges
  (systemd-analyze verify where systemd is installed);
- Create-Printer, Set-Printer-Attributes and Pause-Printer are refused
  without signing in and for a user outside the admin group, accepted for
  an administrator; printing to a queue needs no one;
- device URIs: another session's terminal, a regular file and the console
  are refused with the reason, also for an administrator; the virtual
  printer's pseudo-terminal and its fake USB printer are opened and printed
  to by the server running as `nobody` with the unit's groups;
- a Get-Printer-Attributes with 4,000 requested-attributes values (whether
  the values are the same group name or distinct names) is refused, one
  with repeated group names below the bound is answered, and ordinary
  requests are answered after them;
- two instances side by side each take their own sub-commands; SIGTERM
  leaves no socket; a sub-command naming a port where nothing runs fails
  and says so.

Needs root (to make the users and to run as `nobody`); exits 77 (skipped)
otherwise or when a tool is missing.
"""
import grp
import os
import pwd
import re
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_printer_app as pa  # noqa: E402
from test_printer_app import App, check, failures, free_port, skip, tool, wait_for  # noqa: E402
from zekora.testing import VirtualPrinter  # noqa: E402

# Names of this run's own (two runs side by side must not share them).
ADMIN, OUTSIDER, GROUP = ("zk-admin-%d" % os.getpid(), "zk-user-%d" % os.getpid(), "zk-admins-%d" % os.getpid())
UNIT = os.path.join(pa.BUILD, "programs", "printer-app", "zekora-printer-app.service")


def unit_settings():
    settings = {}
    with open(UNIT) as f:
        for line in f:
            m = re.match(r"^([A-Za-z]+)=(.*)$", line.strip())
            if m:
                settings[m.group(1)] = m.group(2)
    return settings


def check_unit(work):
    if not os.path.exists(UNIT):
        print("note: this build has no systemd unit (it installs nothing)")
        return ["lp", "dialout", "plugdev", "shadow"]
    s = unit_settings()
    check(s.get("User") == "zekora-printer-app", "the unit runs as its own user (User=%s)" % s.get("User"))
    groups = s.get("SupplementaryGroups", "").split()
    check({"lp", "dialout"} <= set(groups), "the unit gives the printer groups (%s)" % " ".join(groups))
    check(s.get("NoNewPrivileges") == "yes" and s.get("CapabilityBoundingSet") == "",
          "the unit takes no privileges (NoNewPrivileges=%s, CapabilityBoundingSet=%r)"
          % (s.get("NoNewPrivileges"), s.get("CapabilityBoundingSet")))
    analyze = tool("systemd-analyze")
    if not analyze:
        print("note: no systemd-analyze here: the unit is read, not verified")
        return groups
    # The unit as installed names the installed program; verify it naming this build's.
    unit = os.path.join(work, "zekora-printer-app.service")
    with open(UNIT) as f, open(unit, "w") as out:
        out.write(re.sub(r"(?m)^ExecStart=\S+", "ExecStart=" + pa.APP, f.read()))
    # --man=no: the man page it names is installed with the program, not here.
    r = subprocess.run([analyze, "verify", "--man=no", unit], capture_output=True, text=True, timeout=60)
    complaints = [l for l in (r.stdout + r.stderr).splitlines() if "zekora-printer-app.service" in l]
    check(r.returncode == 0 and not complaints, "systemd-analyze verify accepts the unit: %s" % complaints)
    return groups


def make_users():
    password = secrets.token_hex(12)
    subprocess.run(["groupadd", "-f", GROUP], check=True)
    for user, groups in ((ADMIN, [GROUP]), (OUTSIDER, [])):
        try:
            pwd.getpwnam(user)
        except KeyError:
            subprocess.run(["useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user], check=True)
        subprocess.run(["usermod", "-G", ",".join(groups), user], check=True)
        subprocess.run(["chpasswd"], input="%s:%s\n" % (user, password), text=True, check=True)
    return password


def remove_users():
    for user in (ADMIN, OUTSIDER):
        subprocess.run(["userdel", user], capture_output=True)
    subprocess.run(["groupdel", GROUP], capture_output=True)


class Nobody:
    """Runs commands as `nobody`: with no groups (a client), or with the
    unit's groups (the server)."""

    def __init__(self, groups=()):
        present = [g for g in groups if self._exists(g)]
        self.prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup"] + (
            ["--groups=" + ",".join(present)] if present else ["--clear-groups"])

    @staticmethod
    def _exists(group):
        try:
            grp.getgrnam(group)
            return True
        except KeyError:
            return False


def ipp_as(client, uri, operation, attributes=(), group_attributes=(), user=None, password=None, files=None):
    """One IPP request with ipptool run as `client`; (status, message)."""
    if user:
        uri = uri.replace("ipp://", "ipp://%s:%s@" % (user, password), 1)
    target = "system-uri" if uri.endswith("/ipp/system") else "printer-uri"
    lines = ["{", "OPERATION %s" % operation, "GROUP operation-attributes-tag",
             "ATTR charset attributes-charset utf-8", "ATTR naturalLanguage attributes-natural-language en",
             "ATTR uri %s $uri" % target, "ATTR name requesting-user-name zekora-test"]
    lines += ["ATTR %s" % a for a in attributes]
    if group_attributes:
        lines.append("GROUP printer-attributes-tag")
        lines += ["ATTR %s" % a for a in group_attributes]
    if files:
        lines.append('FILE "%s"' % files)
    lines.append("}")
    fd, test = tempfile.mkstemp(suffix=".test", dir=SHARED)
    with os.fdopen(fd, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(test, 0o644)
    try:
        out = subprocess.run(client.prefix + ["ipptool", "-T", "30", "-tv", uri, test], capture_output=True,
                             timeout=90, env=dict(os.environ, HOME="/nonexistent")).stdout.decode(errors="replace")
    finally:
        os.unlink(test)
    status = re.search(r"status-code = (\S+)(?: \((.*)\))?", out)
    if not status:
        return "no-answer", out[-300:]
    return status.group(1), status.group(2) or ""


def raw_ipp(port, values, operation=0x000B, printer="receipt"):
    """A Get-Printer-Attributes whose requested-attributes are `values`,
    sent as it is; the IPP status code of the answer."""

    def attr(tag, name, value):
        return bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) + value

    body = struct.pack(">BBHI", 2, 0, operation, 7) + b"\x01"
    body += attr(0x47, b"attributes-charset", b"utf-8") + attr(0x48, b"attributes-natural-language", b"en")
    body += attr(0x45, b"printer-uri", b"ipp://127.0.0.1:%d/ipp/print/%s" % (port, printer.encode()))
    for i, v in enumerate(values):
        body += attr(0x44, b"requested-attributes" if i == 0 else b"", v)
    body += b"\x03"
    head = (b"POST /ipp/print/%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/ipp\r\n"
            b"Content-Length: %d\r\n\r\n" % (printer.encode(), port, len(body)))
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.sendall(head + body)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                return None
            data += chunk
        header, rest = data.split(b"\r\n\r\n", 1)
        length = int(re.search(rb"(?i)content-length: (\d+)", header).group(1))
        while len(rest) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            rest += chunk
    return struct.unpack(">H", rest[2:4])[0] if len(rest) >= 8 else None


def session_terminal():
    """A pseudo-terminal that is a session's controlling terminal (as a
    login shell's is), with the process that holds it."""
    master, slave = os.openpty()
    holder = subprocess.Popen(["setsid", "-c", "sleep", "300"], stdin=slave, stdout=slave, stderr=slave)
    name = os.ttyname(slave)
    os.close(slave)

    def has_terminal():  # tty_nr, the 7th field of stat, once setsid has taken it
        try:
            with open("/proc/%d/stat" % holder.pid) as f:
                return int(f.read().rsplit(")", 1)[1].split()[4]) != 0
        except (OSError, IndexError, ValueError):
            return False

    check(wait_for(has_terminal, 30), "%s is the controlling terminal of process %d" % (name, holder.pid))
    return name, master, holder


def check_access(app, vp, password, work):
    client = Nobody()
    system = "ipp://127.0.0.1:%d/ipp/system" % app.port
    def create(name, uri):  # Create-Printer's operation and printer attributes
        return (["keyword printer-service-type print", "keyword smi55357-driver zekora-receipt-80",
                 "uri smi55357-device-uri %s" % uri], ["name printer-name %s" % name])

    who = ((None, "no one signed in"), (OUTSIDER, "a user outside the admin group"), (ADMIN, "an administrator"))
    for user, role in who:
        ok = user == ADMIN
        name = "made_by_%s" % ("admin" if ok else "other")
        status, message = ipp_as(client, system, "Create-Printer", *create(name, vp.uri), user=user,
                                 password=password)
        check((status == "successful-ok") == ok, "Create-Printer by %s: %s %s" % (role, status, message))
        status, message = ipp_as(client, app.uri("receipt"), "Set-Printer-Attributes",
                                 group_attributes=["text printer-location \"shop %s\"" % role.split()[-1]],
                                 user=user, password=password)
        check((status == "successful-ok") == ok, "Set-Printer-Attributes by %s: %s %s" % (role, status, message))
        status, message = ipp_as(client, app.uri("receipt"), "Pause-Printer", user=user, password=password)
        check((status == "successful-ok") == ok, "Pause-Printer by %s: %s %s" % (role, status, message))
    status, _ = ipp_as(client, app.uri("receipt"), "Resume-Printer", user=ADMIN, password=password)
    check(status == "successful-ok", "the administrator resumes the printer (%s)" % status)

    # Printing stays open to everyone.
    text = os.path.join(SHARED, "order.txt")
    with open(text, "w") as f:
        f.write("PRINTED BY NOBODY\n")
    os.chmod(text, 0o644)
    status, _ = ipp_as(client, app.uri("receipt"), "Print-Job", ["mimeMediaType document-format text/plain"],
                       files=text)
    jobs = pa.printed_jobs(vp, timeout=30)
    check(status == "successful-ok" and jobs and "PRINTED BY NOBODY" in " ".join(jobs[0].text),
          "a local user prints to the queue without signing in (%s)" % status)

    # Devices that are no printer, refused whoever asks.
    terminal, master, holder = session_terminal()
    regular = os.path.join("/dev/shm", "zekora-test-%d" % os.getpid())
    open(regular, "w").close()
    try:
        for uri, reason in (("zekora://serial%s?baud=9600" % terminal, "login session"),
                            ("zekora://serial%s" % regular, "not a serial port"),
                            ("zekora://serial/dev/console", "console"),
                            ("zekora://serial/dev/null", "not a serial port")):
            status, message = ipp_as(client, system, "Create-Printer", *create("refused", uri), user=ADMIN,
                                     password=password)
            check(status != "successful-ok" and reason in message,
                  "Create-Printer on %s by an administrator is refused: %s (%s)" % (uri, message, status))
        r = app.cli("add", "-d", "victim", "-m", "zekora-receipt-80", "-v", "zekora://serial%s" % terminal)
        check(r.returncode != 0 and "login session" in r.stderr,
              "the add sub-command on a session's terminal is refused: %s" % r.stderr.strip()[-200:])
    finally:
        holder.kill()
        holder.wait()
        os.close(master)
        os.unlink(regular)


def check_bounds(app):
    ordinary = raw_ipp(app.port, [b"printer-state"])
    check(ordinary == 0, "an ordinary Get-Printer-Attributes is answered (status 0x%04x)" % (ordinary or 0))
    # 4,000 values of a group name (24 KB) and 4,000 distinct names (80 KB).
    for values, want, what in (([b"all"] * 4000, 0x0400, "4,000 repeats of \"all\""),
                               ([b"printer-name-%04d" % i for i in range(4000)], 0x0408, "4,000 distinct names"),
                               ([b"x" * 60] * 2000, 0x0408, "2,000 values of 60 bytes")):
        status = raw_ipp(app.port, values)
        check(status == want, "a request with %s is refused with 0x%04x (got %s)"
              % (what, want, "none" if status is None else "0x%04x" % status))
    repeated = [b"all", b"printer-description", b"job-template", b"media-col-database"] * 60
    status = raw_ipp(app.port, repeated)
    check(status == 0, "240 repeated group names (under the bound) are answered (status %s)" % status)
    check(raw_ipp(app.port, [b"printer-state"]) == 0, "the server answers ordinary requests after them")


def socket_of(app):
    # The server runs as nobody with TMPDIR at its root.
    return os.path.join(app.root, "zekora-printer-app-%d" % pwd.getpwnam("nobody").pw_uid,
                        "%s-%d.sock" % (app.name, app.port))


def check_instances(work, runner, env):
    name = "zkpa-pair-%d" % os.getpid()
    first = App(os.path.join(work, "first"), name=name, runner=runner, env=env)
    second = App(os.path.join(work, "second"), name=name, runner=runner, env=env)
    try:
        vp = VirtualPrinter()
        try:
            r = first.cli("add", "-d", "only_first", "-m", "zekora-receipt-80", "-v", vp.uri)
            check(r.returncode == 0 and str(first.port) in r.stderr,
                  "a sub-command names the server it reached: %s" % r.stderr.strip())
            printers = [a.cli("printers").stdout.split() for a in (first, second)]
            check(printers == [["only_first"], []],
                  "two instances of one name take their own sub-commands (%s)" % printers)
        finally:
            vp.close()
        sockets = [socket_of(a) for a in (first, second)]
        check(all(os.path.exists(s) for s in sockets), "each instance has its socket: %s" % sockets)
        for a in (first, second):
            a.proc.send_signal(signal.SIGTERM)
        for a in (first, second):
            a.proc.wait(timeout=90)
        check(not any(os.path.exists(s) for s in sockets), "after SIGTERM no socket is left")
        # Each made its folder of sockets (under its TMPDIR), and took it away.
        folders = [os.path.dirname(s) for s in sockets]
        check(not any(os.path.exists(f) for f in folders), "nor the folders the servers made: %s" % folders)
        r = first.cli("status")
        check(r.returncode != 0 and "no server is running for port %d" % first.port in r.stderr,
              "a sub-command for a port where nothing runs says so: %s" % r.stderr.strip())
    finally:
        first.stop()
        second.stop()


def check_devices(app, work):
    """The server as nobody with the unit's groups opens the virtual
    printer's pseudo-terminal."""
    out = os.path.join(work, "pty-out")
    os.makedirs(out)
    link = os.path.join(work, "vp-serial")
    vp = subprocess.Popen([pa.VP, "--pty", link, "--out", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    try:
        line = vp.stdout.readline()
        m = re.search(r"-> (\S+)", line)
        if not check(m is not None, "the virtual printer made a pseudo-terminal (%s)" % line.strip()):
            return
        st = os.stat(m.group(1))
        check(st.st_gid == grp.getgrnam("dialout").gr_gid and (st.st_mode & 0o777) == 0o660,
              "its pseudo-terminal is a printer port: group dialout, mode %o" % (st.st_mode & 0o777))
        app.add("serial", "zekora-receipt-80", "zekora://serial%s?baud=115200" % m.group(1))
        txt = os.path.join(SHARED, "serial.txt")
        with open(txt, "w") as f:
            f.write("OVER THE SERIAL PORT\n")
        status, job = pa.print_job(app, "serial", txt, "text/plain")
        state = pa.wait_job_end(app, "serial", job) if job else ("none",)
        check(state[0] == "completed", "a job to the pseudo-terminal as nobody in dialout: %s" % (state,))
        check(wait_for(lambda: os.path.exists(os.path.join(out, "receipt-0001.png")), 30),
              "the virtual printer drew the job sent over its pseudo-terminal")
    finally:
        vp.terminate()
        vp.wait(timeout=30)


def check_fake_usb(work, runner, env):
    """The server as nobody with the unit's groups, on the virtual printer's
    fake USB printer (umockdev), prints to zekora://usb/1234:5678."""
    out = os.path.join(work, "usb-out")
    os.makedirs(out)
    os.chown(out, pwd.getpwnam("nobody").pw_uid, -1)
    probe = subprocess.run([pa.VP, "--help"], capture_output=True, text=True)
    if "--usb" not in probe.stdout + probe.stderr:
        print("note: this virtual printer has no --usb mode")
        return
    root = os.path.join(work, "usb")
    # The fake device's library is preloaded before a sanitizer's runtime.
    usb_env = dict(env)
    if "ASAN_OPTIONS" in usb_env:
        usb_env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    app = App(root, runner=runner + [pa.VP, "--out", out, "--usb", "--"], cli_runner=runner, env=usb_env)
    try:
        app.add("usb", "zekora-receipt-80", "zekora://usb/1234:5678")
        txt = os.path.join(SHARED, "usb.txt")
        with open(txt, "w") as f:
            f.write("OVER USB\n")
        status, job = pa.print_job(app, "usb", txt, "text/plain")
        state = pa.wait_job_end(app, "usb", job) if job else ("none",)
        check(state[0] == "completed", "a job to the fake USB printer as nobody with the unit's groups: %s"
              % (state,))
        check(wait_for(lambda: os.path.exists(os.path.join(out, "receipt-0001.png")), 30),
              "the fake USB printer drew the job")
    finally:
        app.stop()


def main():
    global SHARED
    if os.geteuid() != 0:
        skip("needs root: it makes users and runs the server as nobody")
    for name in ("setpriv", "ipptool", "useradd", "setsid"):
        if not tool(name):
            skip("%s is needed" % name)
    if not os.path.exists(pa.APP):
        skip("zekora-printer-app is not built")
    probe = subprocess.run(Nobody().prefix + [pa.APP, "--version"], capture_output=True, text=True)
    if probe.returncode != 0:
        skip("nobody cannot run %s (its folders are closed to other users)" % pa.APP)
    os.environ["ZEKORA_VIRTUAL_PRINTER"] = pa.VP
    if not os.path.isabs(pa.APP):
        skip("ZEKORA_BUILD_DIR must be an absolute path")
    work = tempfile.mkdtemp(prefix="zkpa-access-")
    os.chmod(work, 0o755)
    SHARED = os.path.join(work, "shared")  # test files ipptool reads as nobody
    os.makedirs(SHARED)
    os.chmod(SHARED, 0o755)
    groups = check_unit(work)
    password = make_users()
    server = Nobody(groups)
    nobody = pwd.getpwnam("nobody").pw_uid
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_RUNTIME_DIR", "HOME")}
    env["HOME"] = "/nonexistent"
    try:
        root = os.path.join(work, "server")
        os.makedirs(root)
        os.chown(root, nobody, -1)
        vp = VirtualPrinter()
        app = App(root, name="zkpa-access-%d" % os.getpid(), runner=server.prefix,
                  options=["-o", "admin-group=" + GROUP], env=env)
        try:
            app.add("receipt", "zekora-receipt-80", vp.uri)
            check_access(app, vp, password, work)
            check_bounds(app)
            check_devices(app, work)
        finally:
            app.stop()
            vp.close()
        for d in ("first", "second"):
            os.makedirs(os.path.join(work, d))
            os.chown(os.path.join(work, d), nobody, -1)
        check_instances(work, server.prefix, env)
        os.makedirs(os.path.join(work, "usb"))
        os.chown(os.path.join(work, "usb"), nobody, -1)
        check_fake_usb(work, server.prefix, env)
    finally:
        remove_users()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("all checks passed")
    return 0


SHARED = ""

if __name__ == "__main__":
    sys.exit(main())

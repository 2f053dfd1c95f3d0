#!/usr/bin/env python3
"""Two local stand-ins of the achievements service for the Windows tests,
started on the build machine before the tests (which run under Wine) and
stopped after them:

  https_servers.py start DIR    trusted/: a server whose certificate for
                                127.0.0.1 comes from DIR/test-ca.pem;
                                other/: one whose certificate for 127.0.0.1
                                comes from another, unknown authority.
                                Each writes its port to DIR/<name>/port.
  https_servers.py stop DIR     ends both.
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
SERVER = HERE.parent / "support" / "ra_server.py"


def openssl(folder, *args):
    with open(folder / "openssl.log", "a", encoding="utf-8") as log:
        subprocess.run(["openssl", *args], cwd=folder, stdout=log, stderr=log, check=True)


def make_certificates(folder, ca_name):
    folder.mkdir(parents=True, exist_ok=True)
    # Wine's check of the host name looks only at the DNS entries of the
    # alternative names (Windows looks at the IP entries too), so the address
    # is given both ways.
    (folder / "server.ext").write_text("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n")
    openssl(folder, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "2", "-subj", "/CN=" + ca_name, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", "ca.key", "-out", "ca.pem")
    openssl(folder, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr")
    openssl(folder, "x509", "-req", "-days", "2", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-extfile", "server.ext", "-out", "server.pem")


def start(root):
    stop(root)
    shutil.rmtree(root, ignore_errors=True)
    for name, ca in (("trusted", "Lanternfield Test CA"), ("other", "Some Other CA")):
        folder = root / name
        make_certificates(folder, ca)
        process = subprocess.Popen(
            [sys.executable, str(SERVER), "--cert", "server.pem", "--key", "server.key", "--port-file", "port",
             "--log", "server.log", "--lifetime", "1800"],
            cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        (folder / "pid").write_text(str(process.pid))
    shutil.copy(root / "trusted" / "ca.pem", root / "test-ca.pem")
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if all((root / name / "port").exists() for name in ("trusted", "other")):
            return 0
        time.sleep(0.05)
    print("the test servers did not start", file=sys.stderr)
    return 1


def stop(root):
    for name in ("trusted", "other"):
        pid_file = root / name / "pid"
        try:
            pid = int(pid_file.read_text())
            # A number left by an earlier run may name any process by now (a
            # test just started under Wine, say): only a server of ours is ended.
            if SERVER.name.encode() in pathlib.Path("/proc/%d/cmdline" % pid).read_bytes():
                os.kill(pid, signal.SIGTERM)
        except (OSError, ValueError):
            pass
        pid_file.unlink(missing_ok=True)
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[2])
    return start(root) if sys.argv[1] == "start" else stop(root)


if __name__ == "__main__":
    sys.exit(main())

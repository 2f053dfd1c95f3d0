#!/usr/bin/env python3
"""Two local stand-ins of the achievements service on the build machine, for
the Windows tests (which run under Wine), alive exactly as long as a command:

  https_servers.py DIR COMMAND...
      trusted/: a server whose certificate for 127.0.0.1 comes from
      DIR/test-ca.pem; other/: one whose certificate for 127.0.0.1 comes from
      another, unknown authority. Each writes its port to DIR/<name>/port.
      Once both listen COMMAND runs; both end when it does, and its exit code
      is this script's.
"""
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


class Ended(Exception):
    pass


def on_signal(number, _frame):
    raise Ended(number)


def start_servers(root):
    shutil.rmtree(root, ignore_errors=True)
    servers = []
    for name, ca in (("trusted", "Lanternfield Test CA"), ("other", "Some Other CA")):
        folder = root / name
        make_certificates(folder, ca)
        # The lifetime is the last resort should this script be killed outright.
        with open(folder / "stderr.log", "wb") as errors:
            servers.append(subprocess.Popen(
                [sys.executable, str(SERVER), "--cert", "server.pem", "--key", "server.key", "--port-file", "port",
                 "--log", "server.log", "--lifetime", "600"],
                cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors))
    shutil.copy(root / "trusted" / "ca.pem", root / "test-ca.pem")
    return servers


def wait_listening(root, servers):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if all((root / name / "port").exists() for name in ("trusted", "other")):
            return True
        if any(server.poll() is not None for server in servers):
            break
        time.sleep(0.05)
    print("the test servers did not start", file=sys.stderr)
    for name in ("trusted", "other"):
        errors = (root / name / "stderr.log").read_text(errors="replace").strip()
        if errors:
            print(name + ": " + errors[-2000:], file=sys.stderr)
    return False


def end(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run(root, command):
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    servers, child = [], None
    try:
        servers = start_servers(root)
        if not wait_listening(root, servers):
            return 1
        child = subprocess.Popen(command)
        code = child.wait()
        return code if code >= 0 else 128 - code
    except Ended as ended:
        return 128 + ended.args[0]
    finally:
        # Nothing interrupts the clean-up itself.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        for process in ([child] if child else []) + servers:
            end(process)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    return run(pathlib.Path(sys.argv[1]), sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())

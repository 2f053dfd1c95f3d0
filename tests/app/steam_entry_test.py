"""--add-to-steam and --remove-from-steam against Steam folder trees made here,
each checked with Debian's python3-vdf as an independent reader of what the
launcher wrote. Usage: steam_entry_test.py LAUNCHER"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

try:
    import vdf
except ImportError:
    print("python3-vdf is missing (apt-get install python3-vdf)")
    sys.exit(77)

LAUNCHER = None
INSTALL = None  # a copy of the launcher with its icon beside it


# Binary KeyValues as Steam writes shortcuts.vdf, from the format itself.
def kv_map(key, body):
    return b"\x00" + key.encode() + b"\x00" + body + b"\x08"


def kv_str(key, value):
    return b"\x01" + key.encode() + b"\x00" + value.encode() + b"\x00"


def kv_int(key, value):
    return b"\x02" + key.encode() + b"\x00" + struct.pack("<I", value & 0xFFFFFFFF)


def steam_entry(key, appid, name, exe, start, tags=(), last_play=0, options=""):
    body = (kv_int("appid", appid) + kv_str("AppName", name) + kv_str("Exe", exe) + kv_str("StartDir", start) +
            kv_str("icon", "") + kv_str("ShortcutPath", "") + kv_str("LaunchOptions", options) +
            kv_int("IsHidden", 0) + kv_int("AllowDesktopConfig", 1) + kv_int("AllowOverlay", 1) +
            kv_int("OpenVR", 0) + kv_int("Devkit", 0) + kv_str("DevkitGameID", "") +
            kv_int("DevkitOverrideAppID", 0) + kv_int("LastPlayTime", last_play) + kv_str("FlatpakAppID", "") +
            kv_map("tags", b"".join(kv_str(str(i), t) for i, t in enumerate(tags))))
    return kv_map(key, body)


def shortcuts(*entries):
    return b"\x00shortcuts\x00" + b"".join(entries) + b"\x08\x08"


OTHERS = [
    steam_entry("0", 0x9A1B2C3D, "RetroArch", '"/usr/bin/retroarch"', '"/usr/bin/"', tags=["Emulators", "favorite"],
                last_play=1735600000),
    steam_entry("1", 0x8F00BA44, "Heroic Games Launcher", '"/usr/bin/flatpak"', '"/usr/bin/"',
                options="run com.heroicgameslauncher.hgl", tags=["Heroic"]),
]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def write_png(path, w, h):
    raw = b"".join(b"\x00" + b"".join(bytes([(x * 7) % 256, (y * 5) % 256, 90, 255]) for x in range(w))
                   for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class SteamTree:
    """A HOME with a Steam in it, and a player folder."""

    def __init__(self, where="native", accounts=("1234",)):
        self.tmp = tempfile.mkdtemp(prefix="lf-steam-")
        self.home = os.path.join(self.tmp, "home")
        self.player = os.path.join(self.tmp, "player")
        os.makedirs(self.player)
        if where == "native":
            self.root = os.path.join(self.home, ".local", "share", "Steam")
            os.makedirs(os.path.join(self.home, ".steam"))
            # Steam's own link to its folder: the same folder reached twice.
            os.symlink(self.root, os.path.join(self.home, ".steam", "steam"))
        else:
            self.root = os.path.join(self.home, ".var", "app", "com.valvesoftware.Steam", ".local", "share", "Steam")
        for a in list(accounts) + ["0", "ac"]:
            os.makedirs(os.path.join(self.root, "userdata", a))
        self.accounts = accounts

    def config(self, account="1234"):
        return os.path.join(self.root, "userdata", account, "config")

    def vdf_path(self, account="1234"):
        return os.path.join(self.config(account), "shortcuts.vdf")

    def put(self, data, account="1234"):
        os.makedirs(self.config(account), exist_ok=True)
        with open(self.vdf_path(account), "wb") as f:
            f.write(data)

    def read(self, account="1234"):
        with open(self.vdf_path(account), "rb") as f:
            return f.read()

    def run(self, option, extra_env=None):
        env = dict(os.environ, HOME=self.home, LANTERN_FIELD_FIRST_HOME=self.player, SDL_VIDEO_DRIVER="offscreen")
        env.pop("APPIMAGE", None)
        env.update(extra_env or {})
        return subprocess.run([os.path.join(INSTALL, "lanternfield"), option], env=env, capture_output=True,
                              text=True, timeout=60)

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


def ours(parsed):
    exe = '"' + os.path.join(INSTALL, "lanternfield") + '"'
    return [(k, e) for k, e in parsed["shortcuts"].items() if e.get("Exe") == exe]


class AddToSteam(unittest.TestCase):
    def setUp(self):
        self.tree = SteamTree()
        self.addCleanup(self.tree.close)

    def test_steam_file_round_trips_but_for_our_entry(self):
        t = self.tree
        fixture = shortcuts(*OTHERS)
        t.put(fixture)
        before = vdf.binary_loads(fixture)
        for _ in range(2):
            r = t.run("--add-to-steam")
            self.assertEqual(r.returncode, 0, r.stderr)
        data = t.read()
        # Every other program's entry stays byte for byte, ours follows them.
        self.assertTrue(data.startswith(fixture[:-2]))
        after = vdf.binary_loads(data)
        for k, e in before["shortcuts"].items():
            self.assertEqual(after["shortcuts"][k], e)
        mine = ours(after)
        self.assertEqual(len(mine), 1, after)
        key, e = mine[0]
        self.assertEqual(key, "2")
        self.assertEqual(e["AppName"], "Marble Wars")
        self.assertEqual(e["LaunchOptions"], "--play")
        self.assertEqual(e["StartDir"], '"' + INSTALL + '/"')
        self.assertEqual(e["icon"], os.path.join(INSTALL, "lanternfield.png"))
        appid = e["appid"] & 0xFFFFFFFF
        self.assertEqual(appid, zlib.crc32((e["Exe"] + "Marble Wars").encode()) | 0x80000000)
        # The previous list is kept beside it: after the second add, the first add's.
        with open(os.path.join(t.config(), "shortcuts.vdf.lanternfield-backup"), "rb") as f:
            self.assertEqual(f.read(), data)
        grid = os.path.join(t.config(), "grid")
        sizes = {"%dp.png" % appid: (600, 900), "%d.png" % appid: (920, 430), "%d_hero.png" % appid: (1920, 620),
                 "%d_logo.png" % appid: (1280, 360)}
        for name, size in sizes.items():
            self.assertEqual(png_size(os.path.join(grid, name)), size, name)
        if shutil.which("identify"):
            out = subprocess.run(["identify", "-format", "%w %h\n", os.path.join(grid, "%dp.png" % appid)],
                                 capture_output=True, text=True).stdout.split()
            self.assertEqual(out, ["600", "900"])

        # Taken out again: the file Steam wrote, exactly, and only our pictures gone.
        with open(os.path.join(grid, "123p.png"), "wb") as f:
            f.write(b"another program's picture")
        r = t.run("--remove-from-steam")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(t.read(), fixture)
        self.assertEqual(sorted(os.listdir(grid)), ["123p.png"])

    def test_entry_made_before_is_updated_and_keeps_its_appid(self):
        t = self.tree
        exe = '"' + os.path.join(INSTALL, "lanternfield") + '"'
        hand_made = steam_entry("7", 0x12345678, "lanternfield", exe, '"/somewhere/"', tags=["Saturn"],
                                last_play=1735000000)
        t.put(shortcuts(OTHERS[0], hand_made, OTHERS[1]))
        # A picture the player chose for the entry (from SteamGridDB, say).
        grid = os.path.join(t.config(), "grid")
        os.makedirs(grid)
        chosen = os.path.join(grid, "305419896p.png")
        write_png(chosen, 6, 9)
        with open(chosen, "rb") as f:
            chosen_bytes = f.read()
        r = t.run("--add-to-steam")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 imagen tuya se queda como estaba.", r.stdout)
        after = vdf.binary_loads(t.read())
        mine = ours(after)
        self.assertEqual(len(mine), 1)
        key, e = mine[0]
        self.assertEqual(key, "7")
        self.assertEqual(e["appid"] & 0xFFFFFFFF, 0x12345678)
        self.assertEqual((e["AppName"], e["LaunchOptions"]), ("Marble Wars", "--play"))
        self.assertEqual(e["tags"], {"0": "Saturn"})
        self.assertEqual(e["LastPlayTime"], 1735000000)
        self.assertEqual(list(after["shortcuts"]), ["0", "7", "1"])
        with open(chosen, "rb") as f:
            self.assertEqual(f.read(), chosen_bytes)
        self.assertEqual(png_size(os.path.join(grid, "305419896_hero.png")), (1920, 620))
        r = t.run("--remove-from-steam")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(grid)), ["305419896p.png"])

    def test_every_account_and_the_title_picture(self):
        self.tree.close()
        t = self.tree = SteamTree(where="flatpak", accounts=("111", "222"))
        os.makedirs(os.path.join(t.player, "art"))
        write_png(os.path.join(t.player, "art", "title.png"), 64, 48)
        r = t.run("--add-to-steam")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.count("Cuenta 111:"), 1, r.stdout)
        self.assertIn("título de tu disco", r.stdout)
        for a in ("111", "222"):
            self.assertEqual(len(ours(vdf.binary_loads(t.read(a)))), 1)
        for steam_own in ("0", "ac"):
            self.assertEqual(os.listdir(os.path.join(t.root, "userdata", steam_own)), [])


class NothingWritten(unittest.TestCase):
    def setUp(self):
        self.tree = SteamTree()
        self.addCleanup(self.tree.close)

    def assert_untouched(self, r, data, words):
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
        self.assertIn(words, r.stderr)
        self.assertEqual(self.tree.read(), data)
        self.assertEqual(sorted(os.listdir(self.tree.config())), ["shortcuts.vdf"])

    def test_files_it_cannot_read(self):
        good = shortcuts(*OTHERS)
        cases = {
            "truncated": (good[:-3], "está cortado"),
            "cut inside an entry": (good[: len(good) // 2], "está cortado"),
            "text keyvalues": (b'"shortcuts"\n{\n}\n', "no es una lista"),
            "another root": (b"\x00screenshots\x00\x08\x08", "no es una lista"),
            "unknown type": (good[:-2] + b"\x09x\x00\x08\x08", "no es una lista"),
            "bytes after the end": (good + b"junk", "no es una lista"),
            "empty": (b"", "está vacío"),
        }
        for option in ("--add-to-steam", "--remove-from-steam"):
            for name, (data, words) in cases.items():
                with self.subTest(option=option, case=name):
                    self.tree.put(data)
                    r = self.tree.run(option)
                    self.assert_untouched(r, data, words)
                    self.assertIn("shortcuts.vdf", r.stderr)

    def test_steam_running(self):
        data = shortcuts(*OTHERS)
        self.tree.put(data)
        fake = os.path.join(self.tree.tmp, "steam")  # a process whose name is steam
        shutil.copy("/bin/sleep", fake)
        for pid_file in (True, False):
            with self.subTest(pid_file=pid_file):
                steam = subprocess.Popen([fake, "60"], env=dict(os.environ, HOME=self.tree.home))
                try:
                    pid = os.path.join(self.tree.home, ".steam", "steam.pid")
                    if pid_file:
                        with open(pid, "w") as f:
                            f.write("%d\n" % steam.pid)
                    elif os.path.exists(pid):
                        os.remove(pid)
                    for option in ("--add-to-steam", "--remove-from-steam"):
                        r = self.tree.run(option)
                        self.assert_untouched(r, data, "Steam está abierto: ciérralo y vuelve a intentarlo")
                finally:
                    steam.kill()
                    steam.wait()
        # A pid file left behind by a Steam that is gone stops nothing.
        r = self.tree.run("--add-to-steam")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_no_link_is_written_through(self):
        elsewhere = os.path.join(self.tree.tmp, "elsewhere.vdf")
        with open(elsewhere, "wb") as f:
            f.write(shortcuts())
        os.makedirs(self.tree.config())
        os.symlink(elsewhere, self.tree.vdf_path())
        r = self.tree.run("--add-to-steam")
        self.assertEqual(r.returncode, 1)
        self.assertIn("enlace", r.stderr)
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), shortcuts())
        self.assertTrue(os.path.islink(self.tree.vdf_path()))

    def test_no_steam(self):
        shutil.rmtree(self.tree.root)
        r = self.tree.run("--add-to-steam")
        self.assertEqual((r.returncode, r.stderr.strip()), (1, "Lanternfield: No se ha encontrado Steam en este equipo."))


if __name__ == "__main__":
    LAUNCHER = sys.argv.pop(1)
    work = tempfile.mkdtemp(prefix="lf-steam-install-")
    INSTALL = os.path.join(work, "install")
    os.makedirs(INSTALL)
    shutil.copy(LAUNCHER, os.path.join(INSTALL, "lanternfield"))
    write_png(os.path.join(INSTALL, "lanternfield.png"), 16, 16)
    try:
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(work, ignore_errors=True)

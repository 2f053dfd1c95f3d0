#!/usr/bin/python3
"""tools/check-paths writes: a write round the platform's player-file door,
planted in a small tree, fails the check and is named; what the door itself
and the allowed developer outputs do passes; an excuse that outlived its
code fails too."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-paths")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for relative, text in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        r = subprocess.run([sys.executable, TOOL, "writes", root], capture_output=True, text=True)
        return r.returncode, r.stdout


class PlantedWrites(unittest.TestCase):
    def test_each_write_outside_the_platform_fails_and_is_named(self):
        planted = [
            'std::ofstream out(path, std::ios::binary);',
            'std::filesystem::rename(from, to, ec);',
            'fs::rename(from, to, ec);',
            'fs::create_directories(folder / "art", ec);',
            'std::filesystem::create_directory(folder, ec);',
            'fs::copy(from, to, fs::copy_options::recursive, ec);',
            'fs::copy_file(from, to, ec);',
            'fs::remove(path, ec);',
            'std::filesystem::remove_all(path, ec);',
        ]
        for line in planted:
            for where in ("app/pages/new_page.cpp", "game/new_file.cpp", "port/ra/new.h"):
                with self.subTest(line=line, where=where):
                    code, out = run_check({where: "void f() {\n    " + line + "\n}\n"})
                    self.assertEqual(code, 1, out)
                    self.assertIn(where + ":2:", out)

    def test_the_door_comments_texts_and_other_trees_pass(self):
        code, out = run_check({
            "platform/posix/files.cpp": "void f() { std::ofstream o(p); fs::rename(a, b, ec); }\n",
            "app/pages/page.cpp": ('// fs::remove(path) would follow nothing here\n'
                                   'const char* t = "std::ofstream";\n'
                                   'void f() { platform::save_player_file(root, rel, bytes); platform::remove_file(p, why);'
                                   ' std::remove(v.begin(), v.end(), 0); std::ifstream in(p); }\n'),
            "tests/app/some_test.cpp": "void f() { std::ofstream o(p); }\n",
            "standins/marble.cpp": "void f() { fs::create_directories(p); }\n",
            "bench/floor.cpp": "void f() { std::ofstream o(p); }\n",
        })
        self.assertEqual(code, 0, out)

    def test_an_allowed_output_passes_and_a_stale_excuse_fails(self):
        code, out = run_check({"app/screenshot.cpp": "void f() { fs::create_directories(d, ec); std::ofstream o(p); }\n"})
        self.assertEqual(code, 0, out)
        # The same file writing by the door: its excuse is reported as no longer needed.
        code, out = run_check({"app/screenshot.cpp": "void f() { platform::save_player_file(r, p, b); }\n"})
        self.assertEqual(code, 1, out)
        self.assertIn("app/screenshot.cpp: allowed to ofstream", out)
        self.assertIn("app/screenshot.cpp: allowed to create_directories", out)
        # An allowed file breaking another rule is not excused.
        code, out = run_check({"app/screenshot.cpp": "void f() { fs::create_directories(d, ec); std::ofstream o(p);"
                                                     " fs::rename(a, b, ec); }\n"})
        self.assertEqual(code, 1, out)
        self.assertIn("app/screenshot.cpp:1: rename", out)


if __name__ == "__main__":
    unittest.main()

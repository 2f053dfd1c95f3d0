#!/usr/bin/env bash
# The launcher's window carries its icon: on an X server of its own (Xvfb),
# the window's _NET_WM_ICON holds the picture drawn at build time, pixel for
# pixel (the window manager and task switcher show this one).
# Usage: window_icon_test.sh LANTERNFIELD WINDOW_ICON_H
set -euo pipefail
launcher=$1
header=$2
tmp=$(mktemp -d)
xvfb=
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$tmp/display")" SDL_VIDEO_DRIVER=x11 LANTERN_FIELD_FIRST_HOME="$tmp/home"
"$launcher" --size 640x480 >"$tmp/launcher.log" 2>&1 &
program=$!

# The window is named when it is made and given its icon just after.
for _ in $(seq 300); do
  xprop -name Lanternfield -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$tmp/icon" 2>&1 || true
  grep -q "=" "$tmp/icon" && break
  kill -0 "$program" 2>/dev/null || { echo "FAIL: the launcher ended: $(tail -n 3 "$tmp/launcher.log")" >&2; exit 1; }
  sleep 0.1
done
python3 - "$tmp/icon" "$header" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
assert "=" in text, "FAIL: the window has no _NET_WM_ICON: " + text.strip()
got = [int(v) for v in re.findall(r"\d+", text.split("=", 1)[1])]
drawn = open(sys.argv[2]).read()
size = int(re.search(r"kWindowIconSize = (\d+)", drawn).group(1))
rgba = [int(v) for v in re.findall(r"\d+", drawn.split("{", 1)[1])]
# _NET_WM_ICON: width, height, then one ARGB value a pixel, rows top to bottom.
want = [size, size] + [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                       for i in range(0, len(rgba), 4)]
assert got[:2] == want[:2], "FAIL: the window's icon is %sx%s, not %sx%s" % (got[0], got[1], size, size)
differ = sum(1 for a, b in zip(got[2:], want[2:]) if a != b)
assert got == want, "FAIL: %d of the icon's pixels differ from the drawn picture" % differ
print("the window's icon is the drawn %dx%d picture" % (size, size))
PY

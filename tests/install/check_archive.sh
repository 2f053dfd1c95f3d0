#!/usr/bin/env bash
# Unpacks a release archive into an empty folder and checks that it is a
# launcher folder that runs there: its files and third-party notices, its
# desktop entry and icon, the libraries every program loads, and, for the
# demo archive, a headless first start that prepares the stand-in discs, a
# second start that finds them prepared, and a direct play.
# Usage: tests/install/check_archive.sh ARCHIVE [--demo]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
archive=$(realpath "$1")
demo=0
[ "${2:-}" = "--demo" ] && demo=1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*"; }

mkdir "$tmp/unpacked"
tar -xzf "$archive" -C "$tmp/unpacked"
tops=$(ls "$tmp/unpacked")
[ "$(echo "$tops" | wc -l)" = 1 ] || { echo "FAIL: the archive holds more than one top folder: $tops" >&2; exit 1; }
dir="$tmp/unpacked/$tops"
note "unpacked $(basename "$archive") into $dir"

# The game's side lies beside the launcher or in its "data" folder.
game=$dir
[ -e "$dir/data/VERSION" ] && game=$dir/data

# Files every archive has, and the stand-ins only in the demo.
[ -x "$dir/lanternfield" ] || fail "no lanternfield program"
[ -x "$dir/add-to-menu" ] || fail "no add-to-menu script"
[ -f "$dir/lanternfield.desktop" ] || fail "no desktop entry"
version=$(head -n 1 "$game/VERSION" 2>/dev/null || true)
[ -n "$version" ] || fail "no VERSION, or its first line is empty"
for program in marble preparar-juego import-saves; do
  if [ $demo = 1 ]; then
    [ -x "$game/$program" ] || fail "the demo lacks the stand-in $program"
  else
    [ ! -e "$game/$program" ] || fail "the stand-in $program is in an archive without the demo"
  fi
done

# The notices hold a licence text for everything linked in.
notices="$dir/THIRD-PARTY-NOTICES.txt"
for part in "SDL (Simple DirectMedia Layer)" "Dear ImGui" "rcheevos" "stb_image and stb_image_write" \
            "Inter typeface" "libsodium"; do
  grep -q "^$part" "$notices" 2>/dev/null || fail "THIRD-PARTY-NOTICES.txt lacks $part"
done
if readelf -p .comment "$dir/lanternfield" 2>/dev/null | grep -q "GCC:"; then
  grep -q "^GCC run-time libraries" "$notices" 2>/dev/null || fail "THIRD-PARTY-NOTICES.txt lacks the GCC run-time libraries"
fi
! grep -q "licence text not found" "$notices" 2>/dev/null \
  || fail "THIRD-PARTY-NOTICES.txt lacks a licence text: $(grep -B 3 "licence text not found" "$notices" | sed -n 2p)"

# The icon is a square PNG of a useful size.
python3 - "$dir/lanternfield.png" <<'PY' || fail "lanternfield.png is not a square PNG of 48 to 1024 pixels"
import struct, sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR"
w, h = struct.unpack(">II", head[16:24])
assert w == h and 48 <= w <= 1024, (w, h)
PY

# The menu entry names this folder wherever it was unpacked.
XDG_DATA_HOME="$tmp/share" "$dir/add-to-menu" >/dev/null || fail "add-to-menu failed"
entry="$tmp/share/applications/lanternfield.desktop"
grep -qx "Exec=\"$dir/lanternfield\"" "$entry" 2>/dev/null || fail "the menu entry does not start $dir/lanternfield: $(grep ^Exec= "$entry" 2>/dev/null | head -n 1)"
grep -qx "Icon=$dir/lanternfield.png" "$entry" 2>/dev/null || fail "the menu entry's icon is not the folder's"
grep -qx "Exec=\"$dir/lanternfield\" --play" "$entry" 2>/dev/null || fail "the menu entry has no direct-play action"

# Every program loads libraries only from this folder or the system's library
# folders: no run path into a build or cache folder, nothing missing, and SDL
# linked in rather than loaded.
system_lib='^(/usr)?/lib(64|x32|32)?/'
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
  name=${file#"$dir/"}
  runpath=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  for p in ${runpath//:/ }; do
    case $p in '$ORIGIN'|'$ORIGIN/'*) ;; *) fail "$name has the run path $p" ;; esac
  done
  libs=$(ldd "$file" 2>&1) || { fail "ldd cannot read $name: $libs"; continue; }
  while read -r line; do
    case $line in
      *"not found"*) fail "$name: $line" ;;
      *libSDL3*) fail "$name loads SDL3 at run time ($line); the archive links it in" ;;
    esac
    path=$(echo "$line" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p')
    [ -z "$path" ] && path=$(echo "$line" | sed -n 's/^\(\/[^ ]*\) (.*/\1/p')
    [ -n "$path" ] || continue
    case $path in "$dir"/*) continue ;; esac
    echo "$path" | grep -Eq "$system_lib" || fail "$name loads $path, outside the folder and the system's libraries"
  done <<< "$libs"
done < <(find "$dir" -type f -print0)

if [ $demo = 1 ]; then
  export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy PREPARAR_STANDIN_STEP_MS=20
  export LANTERN_FIELD_FIRST_HOME="$tmp/home"
  "$root/tools/make-demo-discs" --roms "$dir" >/dev/null
  # First start: the discs in "roms" are prepared without asking and the
  # Spanish one is chosen; the preparer writes VERSION's line into the health list.
  "$dir/lanternfield" --screenshot "$tmp/first" >"$tmp/first.log" 2>&1 || fail "first start: exit $? ($(tail -n 3 "$tmp/first.log"))"
  for k in 0 1 2 3; do [ -s "$tmp/first$k.png" ] || fail "first start drew no page $k"; done
  spanish="$game/game/disc1-es/game.cue"
  grep -qxF "disc=$spanish" "$tmp/home/launcher.ini" 2>/dev/null || fail "first start did not choose $spanish"
  health=$(head -n 1 "$tmp/home/prepared-health.txt" 2>/dev/null || true)
  [ "$health" = "$version" ] || fail "prepared-health.txt begins with \"$health\", VERSION with \"$version\""
  # Second start: the prepared content passes its check, so no refresh runs
  # (a run would rewrite the preparer's log).
  before=$(md5sum < "$tmp/home/logs/preparar-juego.log" 2>/dev/null || true)
  "$dir/lanternfield" --screenshot "$tmp/second" >"$tmp/second.log" 2>&1 || fail "second start: exit $?"
  [ -s "$tmp/second0.png" ] || fail "second start drew nothing"
  after=$(md5sum < "$tmp/home/logs/preparar-juego.log" 2>/dev/null || true)
  [ "$before" = "$after" ] || fail "the second start ran the preparer again: the prepared content failed its check"
  # Direct play starts the stand-in game on the chosen disc and returns its code.
  MARBLE_STANDIN_RUN_MS=0 MARBLE_STANDIN_RECORD="$tmp/record" MARBLE_STANDIN_EXIT=7 \
    "$dir/lanternfield" --play >"$tmp/play.log" 2>&1 && code=0 || code=$?
  [ $code = 7 ] || fail "--play returned $code, not the game's 7 ($(tail -n 3 "$tmp/play.log"))"
  tr '\0' '\n' < "$tmp/record" 2>/dev/null | grep -qxF "$spanish" || fail "--play did not hand the game $spanish"
fi

if [ $failures -gt 0 ]; then
  echo "$(basename "$archive"): $failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$archive"): all checks passed"

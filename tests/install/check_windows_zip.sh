#!/usr/bin/env bash
# Unpacks a Windows release zip under Wine into an empty folder whose path
# holds "José" and "ñ", and checks that it is a launcher folder that runs
# there: exactly its files, the third-party notices, a program that loads no
# DLL beyond Windows' own, its icon, version details and manifest, and, for
# the demo zip, a first start that prepares the stand-in discs, a second
# start that finds them prepared, a direct play that returns the game's exit
# code, and the pictures of both starts.
# Usage: tests/install/check_windows_zip.sh ZIP [--demo]
# Runs in the Wine prefix of tools/test-windows when it is given one
# (LANTERN_WINE_PREFIX), otherwise in one of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
archive=$(realpath "$1")
demo=0
[ "${2:-}" = "--demo" ] && demo=1
. "$root/tools/wine-prefix.sh"
tmp=$(mktemp -d)
own_prefix=0
cleanup() {
  [ $own_prefix = 1 ] && wine_prefix_finish
  rm -rf "$tmp"
}
trap cleanup EXIT
if [ -n "${LANTERN_WINE_PREFIX:-}" ] && [ -d "$LANTERN_WINE_PREFIX" ]; then
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  export WINEPREFIX=$LANTERN_WINE_PREFIX WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
  export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
  unset DISPLAY WAYLAND_DISPLAY
else
  own_prefix=1
  wine_prefix_start lanternfield-zip-check
fi
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*"; }

# lanternfield-VERSION-windows-x86_64[-demo].zip
version=$(basename "$archive" | sed -n 's/^lanternfield-\(.*\)-windows-x86_64\(-demo\)\?\.zip$/\1/p')
[ -n "$version" ] || fail "the zip's name does not say its version: $(basename "$archive")"

place="$tmp/Descargas de José Ñoño"
mkdir -p "$place"
python3 - "$archive" "$place" <<'PY' || { echo "FAIL: the zip does not unpack" >&2; exit 1; }
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        name = info.filename
        assert not name.startswith("/") and ".." not in name.split("/"), name
    z.extractall(sys.argv[2])
PY
tops=$(ls "$place")
[ "$(echo "$tops" | wc -l)" = 1 ] || { echo "FAIL: the zip holds more than one top folder: $tops" >&2; exit 1; }
dir="$place/$tops"
note "unpacked $(basename "$archive") into $dir"

# Exactly these files: the game's side beside the launcher or in "data".
game_dir=.
[ -e "$dir/data/VERSION" ] && game_dir=data
expected="lanternfield.exe README.txt THIRD-PARTY-NOTICES.txt $game_dir/VERSION"
[ -e "$dir/$game_dir/portable.txt" ] && expected="$expected $game_dir/portable.txt"
[ $demo = 1 ] && expected="$expected $game_dir/marble.exe $game_dir/preparar-juego.exe $game_dir/import-saves.exe"
want=$(for f in $expected; do echo "${f#./}"; done | sort)
have=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
[ "$want" = "$have" ] || fail "the files are not the expected ones:
$(diff <(echo "$want") <(echo "$have") | sed -n 's/^[<>]/  &/p')"
game=$dir/$game_dir
content_version=$(head -n 1 "$game/VERSION" 2>/dev/null | tr -d '\r' || true)
[ -n "$content_version" ] || fail "no VERSION, or its first line is empty"

# The notices hold a licence text for everything linked in.
notices="$dir/THIRD-PARTY-NOTICES.txt"
for part in "SDL (Simple DirectMedia Layer)" "Dear ImGui" "rcheevos" "stb_image and stb_image_write" \
            "Inter typeface" "mingw-w64 run-time and winpthreads" "GCC run-time libraries"; do
  grep -q "^$part" "$notices" 2>/dev/null || fail "THIRD-PARTY-NOTICES.txt lacks $part"
done
! grep -q "licence text not found" "$notices" 2>/dev/null || fail "THIRD-PARTY-NOTICES.txt lacks a licence text: $(grep -B 3 "licence text not found" "$notices" | sed -n 2p)"
grep -q "^Lanternfield $version" "$dir/README.txt" 2>/dev/null || fail "README.txt does not name Lanternfield $version"

# Every program loads only DLLs that Windows itself has: each one is in a
# fresh prefix's system32, and none is a compiler's or SDL's run-time.
system32="$WINEPREFIX/drive_c/windows/system32"
for exe in $(cd "$dir" && find . -name '*.exe' | sed 's|^\./||'); do
  dlls=$(x86_64-w64-mingw32-objdump -p "$dir/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  [ -n "$dlls" ] || fail "$exe: no imports read"
  for dll in $dlls; do
    lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    case $lower in
      lib*|sdl*|*gcc*|*stdc++*|*pthread*) fail "$exe loads $dll, a run-time that is not Windows' own" ;;
      *) [ -e "$system32/$lower" ] || fail "$exe loads $dll, which Windows does not have" ;;
    esac
  done
done

# The launcher's resources as Explorer and the loader read them.
resources=$tmp/resources.rc
x86_64-w64-mingw32-windres -i "$dir/lanternfield.exe" -O rc >"$resources" 2>&1 \
  || fail "windres cannot read the resources: $(head -n 3 "$resources")"
icons=$(sed -n 's/^ *"\\\([0-7]\{3\}\)\\\([0-7]\{3\}\)\\000\\000", 1, 32, .*/\1 \2/p' "$resources" | tr '\n' ' ')
# Octal 020 030 040 060 are 16 24 32 48; 000 is 256.
[ "$icons" = "020 020 030 030 040 040 060 060 000 000 " ] || fail "the icon's sizes are not 16, 24, 32, 48 and 256 (32-bit): $icons"
for value in '"ProductName", "Lanternfield"' "\"ProductVersion\", \"$version\"" "\"FileVersion\", \"$version\"" '"FileDescription", "Lanternfield'; do
  grep -qF "VALUE $value" "$resources" || fail "the version details lack $value"
done
[ "$(grep -c 'RT_MANIFEST' "$resources")" = 1 ] || fail "the program has not exactly one manifest"
for setting in '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
               '<activeCodePage xmlns=""http://schemas.microsoft.com/SMI/2019/WindowsSettings"">UTF-8</activeCodePage>' \
               '<dpiAwareness xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">PerMonitorV2</dpiAwareness>' \
               'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' \
               '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>'; do
  grep -qF "$setting" "$resources" || fail "the manifest lacks $setting"
done

home="$place/Jugador ñ"
mkdir -p "$home"
export LANTERN_FIELD_FIRST_HOME
LANTERN_FIELD_FIRST_HOME=$(wine_path "$home")
if [ $demo = 1 ]; then
  export PREPARAR_STANDIN_STEP_MS=20
  "$root/tools/make-demo-discs" --roms "$dir" >/dev/null
  # First start: the discs in "roms" are prepared without asking and the
  # Spanish one is chosen; the preparer writes VERSION's line into the health list.
  "$wine" "$dir/lanternfield.exe" --screenshot "$(wine_path "$place/first")" >"$tmp/first.log" 2>&1 \
    || fail "first start: exit $? ($(tail -n 3 "$tmp/first.log"))"
  for k in 0 1 2 3; do [ -s "$place/first$k.png" ] || fail "first start drew no page $k"; done
  spanish=$(wine_path "$game/game/disc1-es/game.cue")
  grep -qxF "disc=$spanish" <(tr -d '\r' < "$home/launcher.ini" 2>/dev/null) \
    || fail "first start did not choose $spanish: $(grep '^disc=' "$home/launcher.ini" 2>/dev/null)"
  health=$(head -n 1 "$home/prepared-health.txt" 2>/dev/null | tr -d '\r' || true)
  [ "$health" = "$content_version" ] || fail "prepared-health.txt begins with \"$health\", VERSION with \"$content_version\""
  # Second start: the prepared content passes its check, so no refresh runs.
  before=$(md5sum < "$home/logs/preparar-juego.log" 2>/dev/null || true)
  "$wine" "$dir/lanternfield.exe" --screenshot "$(wine_path "$place/second")" >"$tmp/second.log" 2>&1 \
    || fail "second start: exit $?"
  [ -s "$place/second1.png" ] || fail "second start drew no home page"
  after=$(md5sum < "$home/logs/preparar-juego.log" 2>/dev/null || true)
  [ "$before" = "$after" ] || fail "the second start ran the preparer again: the prepared content failed its check"
  # Direct play starts the stand-in game on the chosen disc and returns its code.
  MARBLE_STANDIN_RUN_MS=0 MARBLE_STANDIN_RECORD=$(wine_path "$place/record") MARBLE_STANDIN_EXIT=7 \
    "$wine" "$dir/lanternfield.exe" --play >"$tmp/play.log" 2>&1 && code=0 || code=$?
  [ $code = 7 ] || fail "--play returned $code, not the game's 7 ($(tail -n 3 "$tmp/play.log"))"
  tr '\0' '\n' < "$place/record" 2>/dev/null | grep -qxF "$spanish" || fail "--play did not hand the game $spanish"
else
  # Without the game beside it the launcher still opens and draws its pages.
  "$wine" "$dir/lanternfield.exe" --screenshot "$(wine_path "$place/first")" >"$tmp/first.log" 2>&1 \
    || fail "a start without the game: exit $? ($(tail -n 3 "$tmp/first.log"))"
  for k in 0 1 2 3; do [ -s "$place/first$k.png" ] || fail "a start without the game drew no page $k"; done
fi

# The pictures are of the launcher's pages, not of an empty window: the
# requested size, and the many colours of text and cards. The home page
# (page 1) shows the chosen disc, or that there is none.
for shot in "$place"/first1.png "$place"/second1.png; do
  [ -s "$shot" ] || continue
  read -r w h colours < <(identify -format '%w %h %k\n' "$shot" 2>/dev/null || echo "0 0 0")
  [ "$w $h" = "980 660" ] || fail "$(basename "$shot") is $w x $h, not 980 x 660"
  [ "$colours" -gt 100 ] || fail "$(basename "$shot") has only $colours colours: nothing drawn"
  if [ -n "${LANTERN_ZIP_SHOTS:-}" ]; then
    mkdir -p "$LANTERN_ZIP_SHOTS"
    cp "$shot" "$LANTERN_ZIP_SHOTS/$(basename "$archive" .zip)-$(basename "$shot")"
  fi
done

if [ $failures -gt 0 ]; then
  echo "$(basename "$archive"): $failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$archive"): all checks passed"

#!/usr/bin/env bash
# Unpacks a release archive into an empty folder and checks that it is a
# launcher folder that runs there: its files and third-party notices, its
# desktop entry and icon, the libraries every program loads, and, for the
# demo archive, a headless first start that prepares the stand-in discs, a
# second start that finds them prepared, and a direct play; for the plain
# archive, a window under a headless Wayland compositor, with libdecor.
# With --debian11 (a release build, made in the Debian 11 root) it also holds
# the archive to the oldest system it supports: no program asks for a C
# library newer than glibc 2.31 or a C++ library newer than GCC 10's, or links
# a library Debian 11's base system lacks; and the demo does the same starts
# again inside Debian 11 (tools/debian11-root run).
# LANTERN_CHECK_SHOTS=DIR keeps the home page pictures there to look at.
# Usage: tests/install/check_archive.sh ARCHIVE [--demo] [--debian11]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
archive=$(realpath "$1")
shift
demo=0
debian11=0
for option in "$@"; do
  case $option in
    --demo) demo=1 ;;
    --debian11) debian11=1 ;;
    *) echo "usage: $0 ARCHIVE [--demo] [--debian11]" >&2; exit 2 ;;
  esac
done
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
# Debian 11: glibc 2.31, and GCC 10's libstdc++ (GLIBCXX_3.4.28, CXXABI_1.3.12).
# The loader checks every version a program names, used or not.
declare -A newest=([GLIBC]=2.31 [GLIBCXX]=3.4.28 [CXXABI]=1.3.12)
if [ $debian11 = 1 ]; then
  base_libraries=$("$root/tools/debian11-root" path base-libraries)
  [ -s "$base_libraries" ] || { echo "FAIL: no list of Debian 11's base libraries at $base_libraries" >&2; exit 1; }
fi
check_baseline() { # file, name
  local want family version
  for want in $(readelf -V --wide "$1" | sed -n '/Version needs section/,$p' \
                  | grep -oE 'Name: (GLIBC|GLIBCXX|CXXABI)_[0-9.]+' | sed 's/^Name: //' | sort -u); do
    family=${want%%_*} version=${want#*_}
    [ "$(printf '%s\n%s\n' "$version" "${newest[$family]}" | sort -V | tail -n 1)" = "${newest[$family]}" ] \
      || fail "$2 asks for $want, newer than Debian 11's ${family}_${newest[$family]}"
  done
  for want in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    grep -qxF "$want" "$base_libraries" || fail "$2 links $want, which Debian 11's base system lacks"
  done
}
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
  if [ $debian11 = 1 ]; then check_baseline "$file" "$name"; fi
done < <(find "$dir" -type f -print0)

# A first start in an empty player folder prepares the discs in "roms"
# without asking and chooses the Spanish one (the preparer writes VERSION's
# line into the health list); a second start finds the prepared content
# passing its check, so no refresh runs (a run would rewrite the preparer's
# log); direct play starts the stand-in game on the chosen disc and returns
# its code. The archive is unpacked afresh into $tmp/demo, the player folder
# beside it; RUNNER... starts each program (nothing: here).
demo_starts() { # where, runner...
  local where=$1 s=$tmp/demo d g code before after spanish health
  shift
  rm -rf "$s"
  mkdir "$s"
  tar -xzf "$archive" -C "$s"
  d=$s/$tops g=$s/$tops
  [ -e "$d/data/VERSION" ] && g=$d/data
  "$root/tools/make-demo-discs" --roms "$d" >/dev/null
  export LANTERN_FIELD_FIRST_HOME="$s/home"
  "$@" "$d/lanternfield" --screenshot "$s/first" >"$s/first.log" 2>&1 || fail "$where: first start: exit $? ($(tail -n 3 "$s/first.log"))"
  for k in 0 1 2 3; do [ -s "$s/first$k.png" ] || fail "$where: first start drew no page $k"; done
  spanish="$g/game/disc1-es/game.cue"
  grep -qxF "disc=$spanish" "$s/home/launcher.ini" 2>/dev/null || fail "$where: first start did not choose $spanish"
  health=$(head -n 1 "$s/home/prepared-health.txt" 2>/dev/null || true)
  [ "$health" = "$version" ] || fail "$where: prepared-health.txt begins with \"$health\", VERSION with \"$version\""
  before=$(md5sum < "$s/home/logs/preparar-juego.log" 2>/dev/null || true)
  "$@" "$d/lanternfield" --screenshot "$s/second" >"$s/second.log" 2>&1 || fail "$where: second start: exit $?"
  [ -s "$s/second0.png" ] || fail "$where: second start drew nothing"
  after=$(md5sum < "$s/home/logs/preparar-juego.log" 2>/dev/null || true)
  [ "$before" = "$after" ] || fail "$where: the second start ran the preparer again: the prepared content failed its check"
  MARBLE_STANDIN_RUN_MS=0 MARBLE_STANDIN_RECORD="$s/record" MARBLE_STANDIN_EXIT=7 \
    "$@" "$d/lanternfield" --play >"$s/play.log" 2>&1 && code=0 || code=$?
  [ $code = 7 ] || fail "$where: --play returned $code, not the game's 7 ($(tail -n 3 "$s/play.log"))"
  tr '\0' '\n' < "$s/record" 2>/dev/null | grep -qxF "$spanish" || fail "$where: --play did not hand the game $spanish"
  # Page 1 is the home page ("Inicio").
  if [ -n "${LANTERN_CHECK_SHOTS:-}" ] && [ -s "$s/second1.png" ]; then
    mkdir -p "$LANTERN_CHECK_SHOTS"
    cp "$s/second1.png" "$LANTERN_CHECK_SHOTS/$(basename "$archive" .tar.gz)-${where// /-}-home.png"
  fi
}

# A desktop window on Wayland, under a headless weston: the launcher opens its
# window there (the compositor configures its toplevel) and, libdecor being
# on this system, has libdecor and one of its decoration plugins loaded for
# the title bar GNOME does not draw. In Debian 11, which has no libdecor, the
# same window opens all the same. The window is left with SIGTERM, which SDL
# turns into a quit, once it is up (or after 30 s).
cat > "$tmp/wayland-window.sh" <<'SH'
# Runs where the launcher runs (here or in the Debian 11 root): PROGRAM OUT
program=$1 out=$2
WAYLAND_DEBUG=client "$program" >"$out/wayland.log" 2>&1 &
pid=$!
i=0
while [ $i -lt 300 ] && kill -0 $pid 2>/dev/null; do
  grep -q 'xdg_toplevel@[0-9]*\.configure' "$out/wayland.log" && break
  sleep 0.1; i=$((i + 1))
done
sleep 0.5  # the first frame, and its decorations
cat /proc/$pid/maps >"$out/maps" 2>/dev/null
kill -TERM $pid 2>/dev/null
wait $pid
SH
wayland_window() { # where, runner...
  local where=$1 w=$tmp/wayland code
  shift
  rm -rf "$w"
  mkdir -p "$w/home"
  SDL_VIDEO_DRIVER=wayland SDL_AUDIO_DRIVER=dummy LANTERN_FIELD_FIRST_HOME="$w/home" \
    "$@" sh "$tmp/wayland-window.sh" "$dir/lanternfield" "$w" && code=0 || code=$?
  [ $code = 0 ] || fail "$where: under Wayland the launcher ended with $code: $(grep -v '^\[' "$w/wayland.log" | tail -n 3)"
  grep -q 'xdg_toplevel@[0-9]*\.set_title("Lanternfield")' "$w/wayland.log" \
    || fail "$where: no Wayland window titled Lanternfield was made"
  grep -q 'xdg_toplevel@[0-9]*\.configure' "$w/wayland.log" \
    || fail "$where: the compositor never configured the launcher's window"
  if [ "$where" = here ]; then
    grep -q '/libdecor-0\.so\.0[.0-9]*$' "$w/maps" || fail "$where: the launcher did not load libdecor-0.so.0 under Wayland"
    grep -q '/libdecor/plugins-1/[^/]*\.so$' "$w/maps" \
      || fail "$where: libdecor drew no decorations (none of its plugins was loaded)"
  elif grep -q 'libdecor' "$w/maps"; then
    fail "$where: a libdecor was loaded where none is installed: $(grep -m 1 libdecor "$w/maps")"
  elif [ ! -s "$w/maps" ]; then
    fail "$where: the launcher's window was gone before it could be looked at"
  fi
}
if [ $demo = 0 ]; then
  weston=$(command -v weston || true)
  if [ -z "$weston" ]; then
    fail "weston is not installed (tools/bootstrap installs it); the Wayland window was not checked"
  else
    export XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=lanternfield-check
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    "$weston" --no-config --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
      >"$tmp/weston.log" 2>&1 &
    weston_pid=$!
    trap 'kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
    if [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; then
      wayland_window here
      # Debian 11 has no libdecor: the window comes all the same.
      if [ $debian11 = 1 ]; then wayland_window "in Debian 11" "$root/tools/debian11-root" --bind "$tmp" run; fi
    else
      fail "weston did not start: $(tail -n 3 "$tmp/weston.log")"
    fi
    kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null || true
    unset XDG_RUNTIME_DIR WAYLAND_DISPLAY
  fi
fi

if [ $demo = 1 ]; then
  export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy PREPARAR_STANDIN_STEP_MS=20
  demo_starts here
  if [ $debian11 = 1 ]; then
    # Again in the Debian 11 run root, with the scratch folder bound at the
    # same path, so the same program in the same folders...
    mv "$tmp/demo" "$tmp/demo-here"
    demo_starts "in Debian 11" "$root/tools/debian11-root" --bind "$tmp" run
    # ...draws the same pages, the home page among them.
    for k in 0 1 2 3; do
      cmp -s "$tmp/demo-here/second$k.png" "$tmp/demo/second$k.png" \
        || fail "page $k drawn in Debian 11 differs from the one drawn here"
    done
  fi
fi

if [ $failures -gt 0 ]; then
  echo "$(basename "$archive"): $failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$archive"): all checks passed"

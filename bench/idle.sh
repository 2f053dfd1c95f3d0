#!/usr/bin/env bash
# Idle cost of the launcher under Xvfb (SDL's offscreen driver cannot block in
# its event wait, so it is no place to measure idling): frames drawn and CPU
# time per idle second, without a gamepad and with the script's virtual one.
# Also the connected achievements page, which re-reads its files per drawn frame.
# Usage: bench/idle.sh [build folder] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-5}
bin="$build/lanternfield"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Processor time of every thread of pid in nanoseconds, from the scheduler's
# own accounting: clock ticks (10 ms each) turned a 0.4 % figure into
# readings anywhere from 0.2 to 0.8 % over 5 s.
cpu_ns() { # pid
  local sum=0 ran f
  for f in /proc/"$1"/task/*/schedstat; do
    read -r ran _ < "$f" 2>/dev/null && sum=$((sum + ran))
  done
  echo "$sum"
}

measure() { # label, settling seconds, launcher arguments...
  local label=$1 settle=$2; shift 2
  local bin=${BIN:-$bin}
  local stats="$tmp/frames-$label"
  LANTERN_FIELD_FIRST_HOME="$tmp/home" LANTERN_BENCH_STATS="$stats" SDL_AUDIO_DRIVER=dummy \
    "$bin" "$@" & local pid=$!
  sleep "$settle"  # start-up, and the script: idle frames come only every 250 ms
  local c0 t0 c1 t1
  c0=$(cpu_ns "$pid"); t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(cpu_ns "$pid"); t1=$(date +%s%N)
  local children; children=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
  kill -TERM "$pid"; wait "$pid" || true
  for child in $children; do kill -TERM "$child" 2>/dev/null || true; done
  awk -v t0="$t0" -v t1="$t1" -v cpu="$((c1 - c0))" -v label="$label" '
    $1 >= t0 && $1 < t1 { n++; painted += $2 }
    END { secs = (t1 - t0) / 1e9;
          printf "%-12s frames/idle s: %5.2f (painted %5.2f)   cpu: %5.2f %% of a core\n",
                 label, n / secs, painted / secs, 100 * cpu / 1e9 / secs }' "$stats"
}

run_all() {
  measure no-gamepad 2
  measure gamepad 8 --press U
  # The options page with the files card: its frames look at the prepared
  # discs and the discs folder, the HD-audio donors every 2 s, and, with
  # something to look at in a "roms" folder, ask the preparer for a PC edition
  # every 15 s (a run long enough to catch one).
  measure options 4 --press 2
  mkdir -p "$tmp/files/roms"
  cp "$bin" "$build/standins/preparar-juego" "$tmp/files/"
  touch "$tmp/files/roms/readme-pc.txt"
  BIN="$tmp/files/lanternfield" seconds=$(( seconds > 16 ? seconds : 16 )) measure options-probe 4 --press 2
  # An install with the stand-in game and discs: the pages show what a player
  # sees (the feature list, the title picture taken on the first start).
  mkdir -p "$tmp/install"
  cp "$bin" "$build/standins/marble" "$tmp/install/"
  "$root/tools/make-demo-discs" "$tmp/install"
  # Every page, once its script has finished: the digit shows the page, and a
  # quoted gamepad letter (typed as text, so nothing moves) attaches the virtual gamepad.
  for page in 0 1 2 3; do
    BIN="$tmp/install/lanternfield" measure "page$page" 4 --press "$page"
    BIN="$tmp/install/lanternfield" measure "page$page-pad" 8 --press "$page\"U\""
  done
  # A game started from the window that never reports ready keeps the
  # launcher awake (busy) until it ends: frames are built but not repainted.
  BIN="$tmp/install/lanternfield" MARBLE_STANDIN_READY=none MARBLE_STANDIN_RUN_MS=60000 \
    measure game-running 8 --press xre
  # The achievements page connected, with the progress, badges and activity
  # log the game wrote: it re-reads them only when a frame is drawn.
  XDG_CONFIG_HOME="$tmp/config" "$build/bench/ra_bench_account" "$tmp/home" Bench
  (cd "$tmp/home" && MARBLE_STANDIN_ACHIEVEMENTS=1 MARBLE_STANDIN_RA_USER=Bench MARBLE_STANDIN_RUN_MS=10 \
    "$build/standins/marble" --disc none >/dev/null 2>&1)
  XDG_CONFIG_HOME="$tmp/config" measure achievements 6 --press 0
  # Another preparation holds the player's folder (a process lock on byte 1 of
  # cache/prepare.lock, as a preparer holds it): the home page follows its log
  # only when the loop wakes by itself, first while it goes on, then once it
  # has stalled.
  mkdir -p "$tmp/home/cache" "$tmp/home/logs"
  printf 'PROGRESS 40 Preparando\n' > "$tmp/home/logs/preparar-juego.log"
  python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1)
time.sleep(600)' "$tmp/home/cache/prepare.lock" &
  local holder=$!
  measure followed 4
  touch -d '-1 minute' "$tmp/home/logs/preparar-juego.log"
  measure followed-stalled 4
  kill "$holder"
}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$seconds"
fi
run_all

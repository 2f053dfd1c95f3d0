#!/usr/bin/env bash
# Direct-play overhead: wall time of `lanternfield --play` starting a stand-in
# game that exits at once, against starting that stand-in directly.
# Usage: bench/direct_play.sh [build folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-50}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cp "$build/lanternfield" "$build/standins/marble" "$tmp/"
mkdir -p "$tmp/home" "$tmp/discs/disc1"
python3 - "$tmp/discs/disc1" <<'PY'
import sys
h = bytearray(b' ' * 256); h[0:16] = b'SEGA SEGASATURN '; h[32:39] = b'MW-4410'; h[42:48] = b'V1.005'; h[56:64] = b'CD-1/2  '
open(sys.argv[1] + '/game.bin', 'wb').write(bytes(h) + bytes(2048 - 256))
open(sys.argv[1] + '/game.cue', 'w').write('FILE "game.bin" BINARY\n  TRACK 01 MODE1/2048\n')
PY
printf '[game]\ndisc=%s\n' "$tmp/discs/disc1/game.cue" > "$tmp/home/launcher.ini"
export LANTERN_FIELD_FIRST_HOME="$tmp/home" MARBLE_STANDIN_RUN_MS=0

time_runs() { # command...
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs ))
}

direct=$(time_runs "$tmp/marble" --disc "$tmp/discs/disc1/game.cue" --backup "$tmp/home/saves/backup.bin" \
  --settings "$tmp/home/settings.ini" --video software)
launcher=$(time_runs "$tmp/lanternfield" --play)
awk -v d="$direct" -v l="$launcher" -v n="$runs" 'BEGIN {
  printf "runs: %d\nstand-in directly:   %7.2f ms\nthrough --play:      %7.2f ms\nadded: %.2f ms   ratio: %.2fx\n",
         n, d / 1e6, l / 1e6, (l - d) / 1e6, l / d }'

#!/usr/bin/env bash
# Start-up, memory and frame cost of the launcher, under Xvfb:
#  - time from process start to the first presented frame, with the stand-in
#    game beside the launcher (its feature list is read at start) and without;
#  - the stand-in's feature-list run alone;
#  - peak and current RSS of an idle launcher on the game page;
#  - the cost of one drawn frame at 980x660 and 2560x1440 (screenshot mode
#    draws continuously, so the mean frame interval is the frame cost).
# Usage: bench/launcher.sh [build folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-10}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 2600x1500x24" "$0" "$build" "$runs"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/with" "$tmp/without"
cp "$build/lanternfield" "$tmp/with/"; cp "$build/standins/marble" "$tmp/with/"
cp "$build/lanternfield" "$tmp/without/"
export SDL_AUDIO_DRIVER=dummy

first_frame() { # folder -> mean ms from exec to the first presented frame
  local dir=$1 total=0
  for ((i = 0; i < runs; i++)); do
    rm -rf "$tmp/home"
    local stats="$tmp/stats"
    local t0; t0=$(date +%s%N)
    LANTERN_FIELD_FIRST_HOME="$tmp/home" LANTERN_BENCH_STATS="$stats" \
      "$dir/lanternfield" --press "" --screenshot "$tmp/shot" >/dev/null 2>&1
    local t1; t1=$(awk '$2 == 1 { print $1; exit }' "$stats")
    total=$((total + t1 - t0))
  done
  echo $((total / runs / 1000))
}

with=$(first_frame "$tmp/with")
without=$(first_frame "$tmp/without")
t0=$(date +%s%N)
for ((i = 0; i < runs; i++)); do "$tmp/with/marble" --list-features >/dev/null; done
features=$(( ($(date +%s%N) - t0) / runs / 1000 ))
printf 'first frame, stand-in beside:   %8.1f ms\n' "$(echo "$with / 1000" | bc -l)"
printf 'first frame, no game program:   %8.1f ms\n' "$(echo "$without / 1000" | bc -l)"
printf 'feature-list run alone:         %8.1f ms\n' "$(echo "$features / 1000" | bc -l)"

# Where the start-up time goes, in one run with the stand-in beside.
rm -rf "$tmp/home"
t0=$(date +%s%N)
LANTERN_BENCH_MARKS=1 LANTERN_FIELD_FIRST_HOME="$tmp/home" LANTERN_BENCH_STATS="$tmp/stats" \
  "$tmp/with/lanternfield" --press "" --screenshot "$tmp/shot" 2>&1 >/dev/null | awk -v t0="$t0" '
  $1 == "mark" { printf "  %-10s at %7.1f ms\n", $2, ($3 - t0) / 1e6 }'
awk -v t0="$t0" '$2 == 1 { printf "  %-10s at %7.1f ms\n", "frame", ($1 - t0) / 1e6; exit }' "$tmp/stats"

idle_rss() { # -> "RSS MiB (peak MiB)" of a launcher idle on the game page
  rm -rf "$tmp/home"
  LANTERN_FIELD_FIRST_HOME="$tmp/home" "$tmp/with/lanternfield" >/dev/null 2>&1 & local pid=$!
  sleep 3
  local hwm rss
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status"); rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" || true
  printf '%.1f MiB (peak %.1f MiB)' "$(echo "$rss / 1024" | bc -l)" "$(echo "$hwm / 1024" | bc -l)"
}
printf 'idle RSS on the game page:      %s\n' "$(idle_rss)"

frame_cost() { # WxH
  rm -rf "$tmp/home"
  LANTERN_FIELD_FIRST_HOME="$tmp/home" LANTERN_BENCH_STATS="$tmp/frames" \
    "$tmp/with/lanternfield" --size "$1" --page x --screenshot "$tmp/cost" >/dev/null 2>&1
  awk 'NR > 5 { if (prev) { sum += $1 - prev; n++ } prev = $1 } END { printf "%.2f", sum / n / 1e6 }' "$tmp/frames"
}
printf 'frame cost at 980x660:          %8s ms\n' "$(frame_cost 980x660)"
printf 'frame cost at 2560x1440:        %8s ms\n' "$(frame_cost 2560x1440)"

# Without a GPU the default renderer is GL on Mesa's llvmpipe, which dominates
# start-up time and memory. The same figures with SDL's software renderer
# (chosen through SDL's own environment hints, not by the launcher):
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
sw=$(first_frame "$tmp/with")
printf 'software renderer, first frame: %8.1f ms\n' "$(echo "$sw / 1000" | bc -l)"
printf 'software renderer, idle RSS:    %s\n' "$(idle_rss)"
printf 'software renderer, frame cost:  %8s ms at 980x660, %s ms at 2560x1440\n' "$(frame_cost 980x660)" "$(frame_cost 2560x1440)"

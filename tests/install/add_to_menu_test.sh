#!/usr/bin/env bash
# tools/add-to-menu over hostile folder names: every entry it writes passes
# desktop-file-validate and, through GLib (gio launch), starts the program
# in that folder with that folder as its working folder; a name no entry can
# express is refused with one line and no entry.
# Usage: tests/install/add_to_menu_test.sh   (77: neither tool is installed)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
validate=$(command -v desktop-file-validate || true)
gio=$(command -v gio || true)
[ -n "$validate$gio" ] || { echo "neither desktop-file-validate nor gio is installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

accepted=(
  'Lanternfield'
  '100%'
  '%f %u %%'
  "tab$(printf '\t')x"
  "cr$(printf '\r')x"
  'quote"d'
  'back\slash\\'
  'dollar$HOME'
  'back`tick`'
  'sp ace'
  'José ñ 游戏'
  "it's;semi=eq#hash"
  '[group] ~tilde *star? <a>|b&c'
)
refused=(
  "line$(printf '\nbreak')"
  "bell$(printf '\a')"
  "latin1$(printf '\351')"
)

check() { # folder: the entry beside the script names the program in folder
  local dir=$1 entry=$1/lanternfield.desktop out=$tmp/started
  if [ -n "$validate" ] && ! msg=$("$validate" "$entry" 2>&1); then
    printf 'desktop-file-validate refused the entry for %q:\n%s\n' "$dir" "$msg" >&2
    return 1
  fi
  [ -n "$gio" ] || return 0
  rm -f "$out"
  if ! msg=$("$gio" launch "$entry" 2>&1); then
    printf 'gio launch refused the entry for %q: %s\n' "$dir" "$msg" >&2
    return 1
  fi
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  local expected
  expected=$(printf '%s\n%s\n' "$dir/lanternfield" "$dir")
  if [ "$(cat "$out" 2>/dev/null)" != "$expected" ]; then
    printf 'the entry for %q started %q\n' "$dir" "$(cat "$out" 2>/dev/null)" >&2
    return 1
  fi
}

for name in "${accepted[@]}"; do
  dir=$tmp/$name
  mkdir -p "$dir"
  cp "$root/tools/add-to-menu" "$dir/"
  # Records how it was started: its own path and its working folder.
  printf '#!/bin/sh\nprintf "%%s\\n%%s\\n" "$0" "$PWD" > "%s/started"\n' "$tmp" > "$dir/lanternfield"
  chmod +x "$dir/lanternfield"
  if ! "$dir/add-to-menu" --entry-only "$dir"; then
    printf 'add-to-menu refused %q\n' "$name" >&2
    failed=1
    continue
  fi
  check "$dir" || failed=1
done

for name in "${refused[@]}"; do
  dir=$tmp/$name
  mkdir -p "$dir"
  cp "$root/tools/add-to-menu" "$dir/"
  if msg=$("$dir/add-to-menu" --entry-only "$dir" 2>&1); then
    printf 'add-to-menu wrote an entry for %q\n' "$name" >&2
    failed=1
  elif [ "$(printf '%s\n' "$msg" | wc -l)" -ne 1 ] || [ -e "$dir/lanternfield.desktop" ]; then
    printf 'for %q: expected one line and no entry, got: %s\n' "$name" "$msg" >&2
    failed=1
  fi
done

[ "$failed" = 0 ] && echo "menu entries hold every folder name they can express"
exit "$failed"

# Sourced by the scripts that run Windows programs under Wine (tools/test-windows,
# tests/install/check_windows_zip.sh). wine_prefix_start makes a Wine prefix of
# the caller's own, so nothing from an earlier run or from the user's ~/.wine
# takes part, and returns once programs can start in it; wine_prefix_finish
# stops its server and removes it. Non-ASCII arguments pass through Wine intact
# only under a UTF-8 locale. Without a display SDL draws offscreen and message
# boxes return at once.
#
# A fresh prefix is not ready when `wineboot -i` returns: the first boot
# leaves work running behind it (services, the device and plug-and-play
# managers, RPC, the menu builder, a second wineboot) on a server that is not
# persistent, so `wineserver -p` then only finds a server running and fails,
# and the registry reaches the disk only when that server ends. Programs
# started then race that work, and every pause of a few seconds later on
# stops the server and boots the prefix's services again. So the first boot
# is waited for to its end (`wineserver -w`), one persistent server is
# started for the whole run, and one small program must run in it and answer
# before anything else does.

wine_prefix_start() { # prefix name
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  LANTERN_WINE_PREFIX=$WINEPREFIX
  # No menu builder: a shortcut a test makes in the prefix would become a
  # menu entry of this machine's own user.
  export WINEPREFIX LANTERN_WINE_PREFIX WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
  unset DISPLAY WAYLAND_DISPLAY
  local log=$WINEPREFIX.boot.log
  if ! "$wine" wineboot -i >"$log" 2>&1; then
    echo "wineboot -i failed in $WINEPREFIX:" >&2
    cat "$log" >&2
    return 1
  fi
  "$wineserver" -w
  "$wineserver" -p
  local answer
  answer=$("$wine" cmd /c echo ready 2>>"$log" | tr -d '\r')
  if [ "$answer" != ready ]; then
    echo "the Wine prefix $WINEPREFIX does not run programs (answer \"$answer\"):" >&2
    cat "$log" >&2
    return 1
  fi
  # The user's shell folders (Desktop, Documents, ...) are links into this
  # machine's home: a shortcut a test makes on the Desktop would land there
  # (and the launcher refuses a Desktop that is a link). Folders of the
  # prefix's own instead.
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$folder" ]; then rm "$folder" && mkdir "$folder"; fi
  done
  rm -f "$log"
}

wine_prefix_finish() {
  [ -n "${LANTERN_WINE_PREFIX:-}" ] || return 0
  WINEPREFIX=$LANTERN_WINE_PREFIX "$wineserver" -k >/dev/null 2>&1 || true
  WINEPREFIX=$LANTERN_WINE_PREFIX "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$LANTERN_WINE_PREFIX" "$LANTERN_WINE_PREFIX.boot.log"
}

# A Linux path as a program under Wine names it (Wine's Z: drive is /).
wine_path() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# Sourced by the other scripts: the project's own Wine prefix and a display.
# Usage: source scripts/wine-env.sh [BUILD_DIR]  (or dial_use_build BUILD_DIR later)

# The Windows build folder in use, and its own Wine prefix.
dial_use_build() {
  DIAL_BUILD_DIR=$(cd "$1" && pwd)
  export WINEPREFIX="$DIAL_BUILD_DIR/wineprefix"
}
if [ $# -gt 0 ]; then dial_use_build "$1"; fi

export WINEDEBUG=-all
export WINEARCH=win64
# Wine names files in the locale's character set: without UTF-8 (a minimal
# system sets no locale at all) no Chinese file name can be made.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
# No Mono or Gecko here: keep wineboot from asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Creates the prefix once, with a CJK font standing in for SimSun so that the
# window's Chinese texts are drawn.
dial_ensure_prefix() {
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.dial-ready" ]; then
      wineboot -i >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS Shell Dlg' /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
      # A crashing program must end, not wait behind a dialog nobody sees.
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.dial-ready"
    fi
    # The title bar's buttons are drawn with Marlett, which this Wine does not
    # load from its own data folder: the prefix's font folder needs a copy.
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ -d "$fonts" ] && [ ! -f "$fonts/marlett.ttf" ]; then
      cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# The processes of this prefix, one id a line: those whose environment names
# it, which is every process Wine starts for it, and no other copy's.
dial_prefix_pids() {
  grep -slzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ | cut -d/ -f3 || true
}

# Starts a virtual display when there is none; sets DIAL_XVFB_PID then. The
# server picks a free number itself and writes it out (-displayfd), so that
# runs started at the same time never take the same one.
dial_ensure_display() {
  DIAL_XVFB_PID=
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local said number= i
  said=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$said" >/dev/null 2>&1 &
  DIAL_XVFB_PID=$!
  for i in $(seq 1 100); do
    number=$(tr -d '\n' <"$said")
    [ -n "$number" ] && break
    kill -0 "$DIAL_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$said"
  if [ -n "$number" ]; then
    export DISPLAY=":$number"
    for i in $(seq 1 100); do
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  fi
  kill "$DIAL_XVFB_PID" 2>/dev/null || true
  echo "no virtual display could be started" >&2
  return 1
}

dial_stop_display() {
  if [ -n "${DIAL_XVFB_PID:-}" ]; then
    kill "$DIAL_XVFB_PID" 2>/dev/null || true
    wait "$DIAL_XVFB_PID" 2>/dev/null || true
  fi
}

# With DIAL_PRIVATE_NET=1, runs the calling script again in a private network
# namespace (root), so that port 19730 is this run's own.
# Usage: dial_private_net_reexec "$0" "$@" (call before sourcing anything else)
dial_private_net_reexec() {
  if [ "${DIAL_PRIVATE_NET:-}" = 1 ] && [ -z "${DIAL_IN_NETNS:-}" ]; then
    exec unshare -n env DIAL_IN_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$@"
  fi
}

# A display, the prefix and one persistent wineserver for a whole run, so
# each program starts in milliseconds; all stopped again when the shell exits
# or is interrupted. DIAL_SESSION_CLEANUP may name extra cleanup to run.
dial_start_wine_session() {
  dial_ensure_display
  dial_ensure_prefix
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true; dial_stop_display; ${DIAL_SESSION_CLEANUP:-}' EXIT
  trap 'exit 130' INT TERM
  # A title bar that Wine leaves to a window manager is neither drawn nor
  # clickable on a display without one (the virtual display has none): a
  # click on the close box would reach no window. Wine draws it itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
  # Wine's helper processes start with the first program; start them here,
  # detached from the caller's output pipes, or a caller that waits for its
  # pipes to close (CTest) would wait for them. The desktop's process
  # (explorer.exe) is one of them, but it ends a second after the last
  # program on the desktop does, and the next program to want a window
  # starts it again with that program's error output: after a pause (a
  # serial test that runs no Wine), the next test's output would stay open
  # for as long as the tests after it keep the desktop busy. A program that
  # waits for ever keeps the desktop in use, so its process lives as long as
  # the server; a hidden window then brings that process up, detached too.
  local keep
  keep=$(mktemp -d "${TMPDIR:-/tmp}/dial-desktop.XXXXXX")
  mkfifo "$keep/input"
  exec {DIAL_DESKTOP_INPUT}<>"$keep/input"
  rm -r "$keep"
  # Reads its input, which never comes, until wineserver -k ends it; a
  # caller's plain wait does not wait for it.
  wine cmd /c pause <&"$DIAL_DESKTOP_INPUT" >/dev/null 2>&1 &
  disown $!
  exec {DIAL_DESKTOP_INPUT}<&-
  wine rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1 </dev/null
}

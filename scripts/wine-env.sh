# Sourced by the other scripts: the project's own Wine prefix and a display.
# Usage: source scripts/wine-env.sh BUILD_DIR

DIAL_BUILD_DIR=$(cd "${1:?build folder}" && pwd)
export WINEPREFIX="$DIAL_BUILD_DIR/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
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

# Starts a virtual display when there is none; sets DIAL_XVFB_PID then.
dial_ensure_display() {
  DIAL_XVFB_PID=
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    DIAL_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 100); do
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    kill "$DIAL_XVFB_PID" 2>/dev/null || true
  done
  echo "no virtual display could be started" >&2
  return 1
}

dial_stop_display() {
  if [ -n "${DIAL_XVFB_PID:-}" ]; then
    kill "$DIAL_XVFB_PID" 2>/dev/null || true
    wait "$DIAL_XVFB_PID" 2>/dev/null || true
  fi
}

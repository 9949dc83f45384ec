#!/usr/bin/env bash
# Builds the program and runs it under Wine: on this machine's display when
# there is one; otherwise on a virtual display, inside a Wine desktop so the
# title bar is drawn, with a screenshot of the window. Ctrl+C stops it and
# frees the port.
#
# DIAL_BUILD_ROOT  build folder (default build); the program runs in its own
#                  Wine prefix there, apart from the tests' prefix
# DIAL_PRIVATE_NET=1  run in a private network namespace (root), so that
#                  port 19730 is this run's own
set -euo pipefail
cd "$(dirname "$0")/.."

# Set up first: a private network namespace reaches no package archive.
scripts/setup.sh
source scripts/wine-env.sh
dial_private_net_reexec "$0"

root=${DIAL_BUILD_ROOT:-build}
cmake --preset windows -B "$root/windows" >/dev/null
cmake --build "$root/windows" --target DialServer

dial_use_build "$root/windows"
# Stopping the program kills every process of its prefix: keep it apart
# from a test run that may share the build folder.
export WINEPREFIX="$DIAL_BUILD_DIR/wineprefix-run"
program="$DIAL_BUILD_DIR/app/DialServer.exe"
port=19730
desktop_size=800x600

had_display=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then had_display=1; fi
dial_ensure_display
dial_ensure_prefix

wine_pid=
stopping=0
stop() {
  [ "$stopping" = 1 ] && return
  stopping=1
  # Ends the program and Wine's helpers; the program's sockets close with it.
  wineserver -k 2>/dev/null || true
  [ -n "$wine_pid" ] && wait "$wine_pid" 2>/dev/null || true
  dial_stop_display
}
trap 'stop; echo; echo "stopped"; exit 130' INT TERM
trap stop EXIT

if [ "$had_display" = 1 ]; then
  echo "running $program on display $DISPLAY"
  wine "$program" >/dev/null 2>&1 &
  wine_pid=$!
else
  echo "no display found: running on the virtual display $DISPLAY (Xvfb) inside a ${desktop_size} Wine desktop"
  wine explorer "/desktop=DialServer,$desktop_size" "$program" >/dev/null 2>&1 &
  wine_pid=$!

  shot_dir="$DIAL_BUILD_DIR/screenshots"
  shot="$shot_dir/window.png"
  mkdir -p "$shot_dir"
  # Wait until the window covers the middle of the desktop (its corner
  # keeps the desktop's colour), at most a minute.
  pixel() { convert "$1" -format "%[pixel:p{$2}]" info: 2>/dev/null; }
  drawn=0
  for _ in $(seq 1 120); do
    if import -window root "$shot" 2>/dev/null; then
      background=$(pixel "$shot" 2,2)
      middle=$(pixel "$shot" 400,300)
      if [ -n "$middle" ] && [ "$middle" != "$background" ]; then drawn=1; break; fi
    fi
    kill -0 "$wine_pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ "$drawn" = 1 ]; then
    sleep 1  # let the elements finish painting
    import -window root -crop "${desktop_size}+0+0" +repage "$shot"
    echo "screenshot of the window: $shot"
  else
    echo "the window did not appear; no screenshot taken" >&2
  fi
fi

cat <<EOF
listening on TCP port $port; to trigger a reconnect from another shell:
    printf x | nc -q 0 127.0.0.1 $port
  or, without nc:
    bash -c 'printf x >/dev/tcp/127.0.0.1/$port'
close the window or press Ctrl+C to stop
EOF
wait "$wine_pid" 2>/dev/null || true

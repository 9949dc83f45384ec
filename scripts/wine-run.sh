#!/usr/bin/env bash
# Runs one Windows program under Wine; CTest's emulator for the Windows build.
# Usage: wine-run.sh BUILD_DIR PROGRAM.exe [ARGS...]
#
# DIAL_FIRST_LINE_SECONDS  when set, a program that has written nothing
#                  after this many seconds is ended, and its error output
#                  says so first, with the processes of the run and what each
#                  waits in
set -euo pipefail
here=$(dirname "$0")
source "$here/wine-env.sh" "$1"
shift

# The prefix, a display when the caller has none, then the program.
run_program() {
  dial_ensure_prefix
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec wine "$@"
  fi
  dial_ensure_display
  trap dial_stop_display EXIT
  wine "$@"
}

bound=${DIAL_FIRST_LINE_SECONDS:-}
if [ -z "$bound" ]; then
  run_program "$@"
  exit
fi

# A process and all its descendants, one id a line.
process_tree() {
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do process_tree "$child"; done
}

end_tree() {
  local pids
  pids=$(process_tree "$1")
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
}

# The processes with a file descriptor on a path (a pattern), on one line.
holders() {
  find /proc/[0-9]*/fd -maxdepth 1 -lname "$1" 2>/dev/null | cut -d/ -f3 | sort -un | paste -sd' ' -
}

# What a run that hangs needs to be explained: this script's processes, the
# prefix's (its server, its helpers, the other programs), who holds the
# prefix's lock or this program's output, and whether the display answers.
report() {
  local pids
  pids=$({ process_tree $$ && dial_prefix_pids; } | sort -un | paste -sd, -)
  echo "processes of this run and of $WINEPREFIX, with what each waits in:"
  ps -o pid,ppid,stat,etime,wchan:32,args -p "$pids" | cut -c1-240
  echo "holding $WINEPREFIX.lock: $(holders "$WINEPREFIX.lock")"
  echo "holding this program's output: $(holders "$dir/*")"
  if timeout 10 xdpyinfo >/dev/null 2>&1; then
    echo "display ${DISPLAY:-(none)} answers"
  else
    echo "display ${DISPLAY:-(none)} does not answer"
  fi
}

# Both outputs pass through a relay that notes the first output; the caller
# sees the same bytes, and the end of each when every writer has closed it.
dir=$(mktemp -d "${TMPDIR:-/tmp}/dial-run.XXXXXX")
mkfifo "$dir/out" "$dir/err"
relay() {
  dd bs=64K count=1 status=none || true
  : >"$dir/first"
  cat || true
}
relay <"$dir/out" &
out_relay=$!
relay <"$dir/err" >&2 &
err_relay=$!

exec {input}<&0 2>/dev/null || exec {input}</dev/null
run_program "$@" <&"$input" >"$dir/out" 2>"$dir/err" &
program=$!
exec {input}<&-

# The report goes through the error relay, which is still waiting for its
# first byte then; the watchdog itself holds none of the caller's outputs.
(
  sleep "$bound"
  if [ ! -e "$dir/first" ]; then
    { echo "no first line within $bound s" && report; } >"$dir/err"
    end_tree "$program"
  fi
) </dev/null >/dev/null 2>&1 &
watchdog=$!
trap 'end_tree "$watchdog"; rm -rf "$dir"' EXIT

status=0
wait "$program" || status=$?
end_tree "$watchdog"

# The caller sees each output end when every writer has closed it, as it
# would without the relays.
wait "$out_relay" "$err_relay" || true
exit $status

#!/usr/bin/env bash
# Runs one Windows program under Wine; CTest's emulator for the Windows build.
# Usage: wine-run.sh BUILD_DIR PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(dirname "$0")
source "$here/wine-env.sh" "$1"
shift
dial_ensure_prefix
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec wine "$@"
fi
dial_ensure_display
trap dial_stop_display EXIT
wine "$@"

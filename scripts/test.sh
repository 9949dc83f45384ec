#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test: the portable
# logic natively (ASan/UBSan), then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows

source scripts/wine-env.sh build/windows
dial_ensure_display
dial_ensure_prefix
# One wineserver for the whole run: each test then starts in milliseconds.
wineserver -p
# Wine's helper processes start with the first program and live as long as
# the server; start them here, detached from CTest's output pipes, or CTest
# would wait for them after every test.
wine cmd /c exit >/dev/null 2>&1 </dev/null
cleanup() { wineserver -k 2>/dev/null || true; dial_stop_display; }
trap cleanup EXIT

status=0
ctest --preset native -j 2 || status=1
ctest --preset windows -j 2 || status=1
exit $status

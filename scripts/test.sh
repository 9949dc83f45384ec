#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test: the portable
# logic natively (ASan/UBSan), then the Windows build under Wine.
#
# DIAL_BUILD_ROOT  build folder (default build): native/ and windows/ below it
# DIAL_CTEST_ARGS  extra CTest arguments, e.g. "-R runner"
# DIAL_PRIVATE_NET=1  run in a private network namespace (root), so port
#                  19730 is this run's own even beside another running copy
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${DIAL_PRIVATE_NET:-}" = 1 ] && [ -z "${DIAL_IN_NETNS:-}" ]; then
  exec unshare -n env DIAL_IN_NETNS=1 bash -c 'ip link set lo up && exec bash "$0"' "$0"
fi

scripts/setup.sh

root=${DIAL_BUILD_ROOT:-build}
read -r -a ctest_args <<<"${DIAL_CTEST_ARGS:-}"

cmake --preset native -B "$root/native" >/dev/null
cmake --build "$root/native"
cmake --preset windows -B "$root/windows" >/dev/null
cmake --build "$root/windows"

source scripts/wine-env.sh "$root/windows"
dial_ensure_display
dial_ensure_prefix
# One wineserver for the whole run: each test then starts in milliseconds.
wineserver -p
cleanup() { wineserver -k 2>/dev/null || true; dial_stop_display; }
trap cleanup EXIT
# Wine's helper processes start with the first program and live as long as
# the server; start them here, detached from CTest's output pipes, or CTest
# would wait for them after every test.
wine cmd /c exit >/dev/null 2>&1 </dev/null

status=0
ctest --test-dir "$root/native" --output-on-failure -j 2 "${ctest_args[@]}" || status=1
ctest --test-dir "$root/windows" --output-on-failure -j 2 --timeout 300 "${ctest_args[@]}" || status=1
exit $status

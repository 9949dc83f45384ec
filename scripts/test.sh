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

source scripts/wine-env.sh
dial_private_net_reexec "$0"

scripts/setup.sh

root=${DIAL_BUILD_ROOT:-build}
read -r -a ctest_args <<<"${DIAL_CTEST_ARGS:-}"

cmake --preset native -B "$root/native" >/dev/null
cmake --build "$root/native"
cmake --preset windows -B "$root/windows" >/dev/null
cmake --build "$root/windows"

dial_use_build "$root/windows"
dial_start_wine_session

status=0
ctest --test-dir "$root/native" --output-on-failure -j 2 "${ctest_args[@]}" || status=1
ctest --test-dir "$root/windows" --output-on-failure -j 2 --timeout 300 "${ctest_args[@]}" || status=1
exit $status

#!/usr/bin/env bash
# Soak of the trigger path, not part of scripts/test.sh: runs CYCLES trigger
# cycles (default 4000, about an hour here) against the real program with the
# fast fixture dialer under Wine, and reports every Reconnect that did not run
# exactly its two commands, with what its result field showed and whether
# each command's dialer started. Exit status 0 when every cycle was whole.
#
# Usage: scripts/soak.sh [CYCLES]
# DIAL_BUILD_ROOT  build folder (default build): windows/ below it
# DIAL_PRIVATE_NET=1  run in a private network namespace (root), so that
#                  port 19730 is this run's own
set -euo pipefail
cd "$(dirname "$0")/.."

# Set up first: a private network namespace reaches no package archive.
scripts/setup.sh
# wine-env.sh reads its own arguments as a build folder: give it none.
arguments=("$@")
set --
source scripts/wine-env.sh
dial_private_net_reexec "$0" "${arguments[@]}"

cycles=${arguments[0]:-4000}

root=${DIAL_BUILD_ROOT:-build}
cmake --preset windows -B "$root/windows" >/dev/null
cmake --build "$root/windows" --target load_soak

dial_use_build "$root/windows"
dial_start_wine_session

wine "$DIAL_BUILD_DIR/tests/load/load_soak.exe" "$cycles" </dev/null | sed -u 's/\r$//'

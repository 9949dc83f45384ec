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

# Set up first: a private network namespace reaches no package archive.
scripts/setup.sh
source scripts/wine-env.sh
dial_private_net_reexec "$0"

root=${DIAL_BUILD_ROOT:-build}
read -r -a ctest_args <<<"${DIAL_CTEST_ARGS:-}"

cmake --preset native -B "$root/native" >/dev/null
cmake --build "$root/native"
cmake --preset windows -B "$root/windows" >/dev/null
cmake --build "$root/windows"

dial_use_build "$root/windows"
dial_start_wine_session

# A run that finds no test fails: a tree that lost its tests must not pass.
# Only a filter may match nothing in one of the two trees (a native test has
# no Windows twin); it must still match something somewhere.
status=0
ran=0
run_ctest() {
  local dir=$1
  shift
  if [ ${#ctest_args[@]} -gt 0 ] &&
    ! ctest --test-dir "$dir" -N "${ctest_args[@]}" | grep -q '^Total Tests: [1-9]'; then
    echo "no test in $dir matches: ${ctest_args[*]}"
    return 0
  fi
  ran=$((ran + 1))
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j 2 "$@" "${ctest_args[@]}" || status=1
}
run_ctest "$root/native"
# A program under Wine that writes nothing for two minutes is ended, its log
# saying so with the processes it and the prefix had and what each waited in.
DIAL_FIRST_LINE_SECONDS=120 run_ctest "$root/windows" --timeout 300
if [ "$ran" -eq 0 ]; then
  echo "no test matches: ${ctest_args[*]}" >&2
  status=1
fi
exit $status

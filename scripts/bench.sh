#!/usr/bin/env bash
# Builds the Windows tree and runs every benchmark under Wine, then prints one
# summary table. The benchmarks report figures (medians, ratios measured side
# by side); nothing here passes or fails on speed, and scripts/test.sh does
# not run them.
#
# DIAL_BUILD_ROOT  build folder (default build): windows/ below it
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
cmake --build "$root/windows"

dial_use_build "$root/windows"
summary=$(mktemp)
DIAL_SESSION_CLEANUP="rm -f $summary"
dial_start_wine_session

for bench in runner_bench listener_bench program_bench; do
  echo "== $bench"
  # Details as they come; the "@@" rows are kept for the table.
  wine "$DIAL_BUILD_DIR/bench/$bench.exe" </dev/null | tr -d '\r' | while IFS= read -r line; do
    if [[ "$line" == "@@ "* ]]; then printf '%s\n' "${line#@@ }" >>"$summary"; else printf '%s\n' "$line"; fi
  done
done

stripped="$DIAL_BUILD_DIR/bench/DialServer-stripped.exe"
x86_64-w64-mingw32-strip -o "$stripped" "$DIAL_BUILD_DIR/app/DialServer.exe"
size=$(stat -c %s "$stripped")
printf 'size of the stripped static exe\t%s bytes (%s KiB)\t<= 1 MiB\n' "$size" "$((size / 1024))" >>"$summary"

echo
echo "Summary ($(wine --version), $(nproc) cores, $(date -u +%F)):"
{ printf 'figure\tmeasured\tgoal\n'; cat "$summary"; } | column -t -s $'\t'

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

# The Wine server of this run's prefix.
wine_server_pid() {
  local pid
  for pid in $(dial_prefix_pids); do
    # wineserver64 on a 64-bit Wine.
    if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == wineserver* ]]; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# Details as they come; the "@@" rows are kept for the table.
keep_rows() {
  local line
  while IFS= read -r line; do
    if [[ "$line" == "@@ "* ]]; then printf '%s\n' "${line#@@ }" >>"$summary"; else printf '%s\n' "$line"; fi
  done
}

# The listener benchmark times events that are each a few hand-offs between
# its process and the Wine server. Spread over cores, every hand-off wakes
# another core, and an idle core of a virtual machine can take longer to
# wake than the event itself takes: per-event times then jump tenfold with
# the state of the cores. On one core a hand-off is a switch on that core.
# The server is held to that core for this benchmark only.
core=$(($(nproc) - 1))
server=$(wine_server_pid) || server=
failed=()
for bench in runner_bench listener_bench program_bench input_bench line_look_bench head_bench; do
  echo "== $bench"
  pin=()
  if [ "$bench" = listener_bench ]; then
    if [ -n "$server" ]; then
      free_mask=$(taskset -p "$server" | awk '{print $NF}')
      taskset -a -p -c "$core" "$server" >/dev/null
      pin=(taskset -c "$core")
      echo "(the benchmark and the Wine server on core $core)"
    else
      echo "(the Wine server was not found: the benchmark runs on every core)"
    fi
  fi
  # A benchmark that fails still leaves its rows and the others' in the table.
  if ! "${pin[@]}" wine "$DIAL_BUILD_DIR/bench/$bench.exe" </dev/null | tr -d '\r' | keep_rows; then
    failed+=("$bench")
  fi
  if ((${#pin[@]})); then taskset -a -p "$free_mask" "$server" >/dev/null; fi
done

# The status answer, asked from outside Wine in a network namespace and Wine
# session of its own.
echo "== status_bench"
if ! python3 bench/status_bench.py "$DIAL_BUILD_DIR" | keep_rows; then
  failed+=(status_bench)
fi

# A rotation's own time beside one Reconnect's, the same way.
echo "== rotation_bench"
if ! python3 bench/rotation_bench.py "$DIAL_BUILD_DIR" | keep_rows; then
  failed+=(rotation_bench)
fi

# An allowed controller's trigger beside a stranger's flood, the same way.
echo "== trigger_flood_bench"
if ! python3 bench/trigger_flood_bench.py "$DIAL_BUILD_DIR" | keep_rows; then
  failed+=(trigger_flood_bench)
fi

stripped="$DIAL_BUILD_DIR/bench/DialServer-stripped.exe"
x86_64-w64-mingw32-strip -o "$stripped" "$DIAL_BUILD_DIR/app/DialServer.exe"
size=$(stat -c %s "$stripped")
printf 'size of the stripped static exe\t%s bytes (%s KiB)\t<= 1 MiB\n' "$size" "$((size / 1024))" >>"$summary"

echo
echo "Summary ($(wine --version), $(nproc) cores, $(date -u +%F)):"
{ printf 'figure\tmeasured\tgoal\n'; cat "$summary"; } | column -t -s $'\t'
if ((${#failed[@]})); then
  echo "failed: ${failed[*]} (see the details above)"
  exit 1
fi

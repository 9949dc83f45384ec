#!/usr/bin/env bash
# End to end: the Linux commands that the guide (docs/controller.md) gives
# for triggering a
# reconnect, run as written (with the server's name made 127.0.0.1) against
# the real program under Wine. Each must return by itself once its byte is
# sent, and each must make the program run one whole Reconnect, and no more.
# Usage: readme_trigger_commands_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$1
source_dir=$2
source "$source_dir/scripts/wine-env.sh" "$build_dir"
dial_ensure_prefix

bound_s=60
fail() { echo "FAILED: $*" >&2; exit 1; }

# The guide's commands: the indented lines of its triggering section that
# name the server's port, PowerShell's aside.
mapfile -t commands < <(awk '
  /^## Trigger a reconnect from another machine/ { inside = 1; next }
  /^##/ { inside = 0 }
  inside && /^    [^ ]/ && /dial-server/ && !/TcpClient/ { sub(/^    /, ""); print }
' "$source_dir/docs/controller.md")
((${#commands[@]} >= 3)) || fail "the guide's triggering section gives ${#commands[@]} Linux commands, expected at least 3"

folder=$(mktemp -d /tmp/dial-readme-XXXXXX)
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT

cp "$build_dir/app/DialServer.exe" "$folder/"
printf '@echo off\r\n>>calls.log echo.%%*\r\necho.Fixture dialer: %%*\r\n' >"$folder/rasdial.cmd"
wine "$folder/DialServer.exe" >/dev/null 2>&1 </dev/null &
program_pid=$!

# Listening once /proc shows the port (4D12) in state LISTEN (0A).
listening() { awk '$2 ~ /:4D12$/ && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp; }
for _ in $(seq 1 $((bound_s * 10))); do
  listening && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before it listened"
  sleep 0.1
done
listening || fail "the program did not listen on port 19730 within ${bound_s} s"

lines() { [ -f "$folder/calls.log" ] && wc -l <"$folder/calls.log" || echo 0; }
# Returns once the program has handled every report that reached it before,
# and run every Reconnect they asked for: a client that connects and at once
# shuts its sending side down is closed by the program only after the reports
# ahead of its own. It sends nothing, so it runs no Reconnect of its own.
settled() { timeout "$bound_s" nc -N 127.0.0.1 19730 </dev/null >/dev/null; }
expected=$'Velstrom /disconnect\r\nVelstrom QRZT4827 502937\r'
for command in "${commands[@]}"; do
  local_command=${command//dial-server/127.0.0.1}
  echo "running: $local_command"
  before=$(lines)
  status=0
  timeout "$bound_s" bash -c "$local_command" </dev/null || status=$?
  ((status != 124)) || fail "'$command' did not return within ${bound_s} s"
  ((status == 0)) || fail "'$command' ended with status $status"
  # Everything the command caused has run once the program has closed a
  # client that came after it; a second Reconnect shows as two more lines.
  settled || fail "the program did not close a client after '$command' within ${bound_s} s"
  calls=$(tail -n +"$((before + 1))" "$folder/calls.log" 2>/dev/null || true)
  [ "$calls" = "$expected" ] || fail "'$command' made the dialer run: [$calls]"
done
echo "all ${#commands[@]} commands returned and each ran exactly one Reconnect"

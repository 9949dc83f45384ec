#!/usr/bin/env bash
# Asks a DialServer for a new address: triggers a Reconnect, waits until the
# server closes the connection (after the whole rotation), reads /status and
# prints the line's new address, or exits non-zero with the reason.
#
# Usage: new-address.sh HOST [STATUS_PORT [WAIT_SECONDS]]
#   HOST          the server, as its trigger port (19730) and --status answer it
#   STATUS_PORT   the port of the server's --status (default 19731)
#   WAIT_SECONDS  how long to wait for the rotation (default 600)
# Needs nc (netcat-openbsd, for -N), curl and jq.
#
# Exit status: 0 new address printed; 1 the task failed or the address did not
# change; 2 usage; 3 the server could not be reached or answered oddly; 4 no
# answer within WAIT_SECONDS.
set -uo pipefail

TRIGGER_PORT=19730

fail() {
  echo "new-address: $2" >&2
  exit "$1"
}

[ $# -ge 1 ] && [ $# -le 3 ] || fail 2 "usage: new-address.sh HOST [STATUS_PORT [WAIT_SECONDS]]"
host=$1
status_port=${2:-19731}
wait_seconds=${3:-600}
[[ $status_port =~ ^[0-9]+$ ]] || fail 2 "STATUS_PORT is not a number: $status_port"
[[ $wait_seconds =~ ^[1-9][0-9]*$ ]] || fail 2 "WAIT_SECONDS is not a whole number above 0: $wait_seconds"
for tool in nc curl jq; do
  command -v "$tool" >/dev/null || fail 2 "$tool is not installed"
done
status_url="http://$host:$status_port/status"

read_status() {
  curl -fsS --max-time 10 "$status_url"
}

# The last task numbered before the trigger: one running now counts, as the
# server runs ours only after it.
before=$(read_status) || fail 3 "no status answer at $status_url"
jq -e '(.last_task == null or (.last_task.seq | type) == "number")' <<<"$before" >/dev/null 2>&1 ||
  fail 3 "$status_url has no task numbers (seq): the server is too old, or not a DialServer"
seq_before=$(jq -r '.running_task.seq // .last_task.seq // 0' <<<"$before")

# The server closes the connection once the rotation has ended.
printf x | timeout "$wait_seconds" nc -N "$host" "$TRIGGER_PORT" >/dev/null
trigger_status=$?
[ "$trigger_status" -eq 124 ] && fail 4 "the server did not close the trigger connection within $wait_seconds s"
[ "$trigger_status" -eq 0 ] || fail 3 "could not trigger $host:$TRIGGER_PORT (nc exited $trigger_status)"

# The answer is published as the task ends; give it a moment all the same.
after=
seq_after=0
for _ in $(seq 1 50); do
  after=$(read_status) || fail 3 "no status answer at $status_url after the trigger"
  seq_after=$(jq -r '.last_task.seq // 0' <<<"$after" 2>/dev/null)
  [[ $seq_after =~ ^[0-9]+$ ]] || fail 3 "$status_url answered no JSON after the trigger"
  [ "$seq_after" -gt "$seq_before" ] && break
  sleep 0.2
done
[ "$seq_after" -gt "$seq_before" ] || fail 3 "the trigger ran no task: the last task is still number $seq_after"

if [ "$(jq -r '.last_task.succeeded' <<<"$after")" != true ]; then
  # The server's own reason first, where it gives one (with --new-address).
  reason=$(jq -r '.last_task | (if .failure then "\(.failure); " else "" end) + "exit statuses \(.exit_statuses | map(tostring) | join(",")), address before \(.address_before // "none"), after \(.address_after // "none")"' <<<"$after")
  fail 1 "task $seq_after failed: $reason"
fi
address_before=$(jq -r '.last_task.address_before // ""' <<<"$after")
address_after=$(jq -r '.last_task.address_after // ""' <<<"$after")
[ -n "$address_after" ] || fail 1 "task $seq_after left the line without an address"
[ "$address_after" != "$address_before" ] || fail 1 "task $seq_after kept the same address $address_after"
echo "$address_after"

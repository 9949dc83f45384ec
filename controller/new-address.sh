#!/usr/bin/env bash
# Asks a DialServer for a new address: triggers a Reconnect, waits until the
# server closes the connection (after the whole rotation), finds its own task
# in /status and prints the line's new address, or exits non-zero with the
# reason.
#
# Usage: new-address.sh HOST [STATUS_PORT [WAIT_SECONDS]]
#   HOST          the server, as its trigger port (19730) and --status answer it
#   STATUS_PORT   the port of the server's --status (default 19731)
#   WAIT_SECONDS  how long to wait for the rotation (default 600)
# Needs nc (netcat-openbsd, for -N), curl and jq.
#
# Exit status: 0 new address printed; 1 the task failed or the address did not
# change; 2 usage; 3 the server could not be reached, answered oddly or ran
# no task for this trigger; 4 no answer within WAIT_SECONDS.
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
  curl -4 -fsS --max-time 10 "$status_url"
}

# A status answer whose tasks carry their numbers: an object, its running
# and last task each null or an object with a number as seq.
numbered='type == "object" and ([.running_task, .last_task] | map(select(. != null))
  | all(type == "object" and (.seq | type) == "number"))'

# The last task numbered before the trigger: one running now counts, as the
# server runs ours only after it. The server's start tells a restart, which
# numbers the tasks from 1 again. With the answer, the local address this
# machine reaches the server from, which the trigger comes from as well.
answer=$(curl -4 -fsS --max-time 10 -w '\n%{local_ip}' "$status_url") || fail 3 "no status answer at $status_url"
local_ip=${answer##*$'\n'}
before=${answer%$'\n'*}
jq -e "$numbered" <<<"$before" >/dev/null 2>&1 ||
  fail 3 "$status_url has no task numbers (seq): the server is too old, or not a DialServer"
seq_before=$(jq -r '.running_task.seq // .last_task.seq // 0' <<<"$before")
started_before=$(jq -c '.started' <<<"$before")

# The server closes the connection once the rotation has ended. The local
# port is chosen here, so that the task can be told by its client (address
# and port) among the others: one already taken is tried again.
trigger_status=
for _ in $(seq 1 20); do
  local_port=$((49152 + RANDOM % 16384))
  trigger_error=$(printf x | timeout "$wait_seconds" nc -4 -N -p "$local_port" "$host" "$TRIGGER_PORT" 2>&1 >/dev/null)
  trigger_status=$?
  [[ $trigger_error == *"in use"* ]] || break
done
[ "$trigger_status" -eq 124 ] && fail 4 "the server did not close the trigger connection within $wait_seconds s"
[ "$trigger_status" -eq 0 ] || fail 3 "could not trigger $host:$TRIGGER_PORT (nc exited $trigger_status: $trigger_error)"
me="$local_ip:$local_port"

# This trigger's task: the one whose client is this connection, after the
# task numbered before it (any, when the server has restarted since). A
# controller whose address a router translates is not seen as itself: after
# a few looks, the newest trigger's task after it counts instead.
pick='[(.recent_tasks // [.last_task]) | .[]? | select(type == "object" and (.seq | type) == "number")]
  | map(select(($restarted or .seq > $seq_before) and .client != null)) as $after
  | ($after | map(select(.client == $me)) | first) // (if $anyone then ($after | first) else null end)'
task=null
for look in $(seq 1 50); do
  after=$(read_status) || fail 3 "no status answer at $status_url after the trigger"
  jq -e "$numbered" <<<"$after" >/dev/null 2>&1 || fail 3 "$status_url answered no task numbers after the trigger"
  restarted=$(jq --argjson was "$started_before" '.started != $was' <<<"$after")
  anyone=$([ "$look" -gt 10 ] && echo true || echo false)
  task=$(jq -c --arg me "$me" --argjson seq_before "$seq_before" --argjson restarted "$restarted" \
    --argjson anyone "$anyone" "$pick" <<<"$after")
  [ "$task" != null ] && break
  sleep 0.2
done
[ "$task" != null ] || fail 3 "the trigger ran no task: no task of client $me after number $seq_before"
seq_after=$(jq -r '.seq' <<<"$task")

if [ "$(jq -r '.succeeded' <<<"$task")" != true ]; then
  # The server's own reason first, where it gives one (with --new-address).
  reason=$(jq -r '(if .failure then "\(.failure); " else "" end) + "exit statuses \(.exit_statuses | map(tostring) | join(",")), address before \(.address_before // "none"), after \(.address_after // "none")"' <<<"$task")
  fail 1 "task $seq_after failed: $reason"
fi
address_before=$(jq -r '.address_before // ""' <<<"$task")
address_after=$(jq -r '.address_after // ""' <<<"$task")
[ -n "$address_after" ] || fail 1 "task $seq_after left the line without an address"
[ "$address_after" != "$address_before" ] || fail 1 "task $seq_after kept the same address $address_after"
echo "$address_after"

#!/usr/bin/env bash
# The fleet's Prometheus rules: valid for promtool, each alert with a
# "what to do" line, and every rule, alert or recording, under a unit test.
# The Alertmanager configuration: valid for amtool, and each alert routed by
# its severity, critical and warning apart.
# Usage: rules_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
rules=$source_dir/monitoring/dialserver-rules.yml
tests=$source_dir/tests/monitoring/dialserver_rules_test.yml
fail() { echo "FAILED: $*" >&2; exit 1; }

promtool check rules "$rules"

# Each alert's block, up to the next rule, holds an action annotation.
missing=$(awk '
  /^ *- (alert|record):/ { if (alert != "" && !action) print alert; alert = ""; action = 0 }
  /^ *- alert:/ { alert = $3 }
  /^ +action: "[^"]+"$/ { action = 1 }
  END { if (alert != "" && !action) print alert }' "$rules")
[ -z "$missing" ] || fail "alerts without a one-line action annotation: $missing"

mapfile -t alerts < <(sed -n 's/^ *- alert: *//p' "$rules")
mapfile -t records < <(sed -n 's/^ *- record: *//p' "$rules")
((${#alerts[@]} > 0 && ${#records[@]} > 0)) || fail "no alerts or no recording rules found in $rules"
for alert in "${alerts[@]}"; do
  grep -q "^ *alertname: $alert\$" "$tests" || fail "the alert $alert has no unit test"
done
for record in "${records[@]}"; do
  grep -q "^ *- expr: $record\$" "$tests" || fail "the recording rule $record has no unit test"
done

promtool test rules "$tests"

alertmanager=$source_dir/monitoring/alertmanager.yml
amtool check-config "$alertmanager"
# Each alert of the rules goes to the receiver of its own severity.
mapfile -t severities < <(sed -n 's/^ *severity: *//p' "$rules")
((${#severities[@]} == ${#alerts[@]})) || fail "not every alert has one severity"
for i in "${!alerts[@]}"; do
  receiver=$(amtool config routes test --config.file="$alertmanager" alertname="${alerts[$i]}" \
    severity="${severities[$i]}" instance=a:19731 2>/dev/null)
  [ "$receiver" = "dialserver-${severities[$i]}" ] ||
    fail "${alerts[$i]} (${severities[$i]}) goes to $receiver, not dialserver-${severities[$i]}"
done
echo "${#alerts[@]} alerts and ${#records[@]} recording rules checked and tested"

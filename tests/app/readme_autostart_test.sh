#!/usr/bin/env bash
# End to end: the guide's start at logon (docs/install.md), as written. Its
# mkdir and reg add lines are typed into Wine's cmd; reg query must show the
# value the guide shows, quotes included, under a Run value's 260
# characters; wineboot, which runs the Run values as a start of Windows
# does, starts it with a fixture in the program's place that prints its
# arguments as CommandLineToArgvW splits them, and they must name the
# guide's options file. That file, written as the guide shows it with a
# 30-character account and a 20-character password full of the shell's
# characters in place of USER and PASSWORD, must hold the options the
# guide's sentences name. Started the same way, the real program must then
# dial once with the file's texts (a fixture rasdial.exe prints what it
# receives) and write that task's line into the guide's log. The guide's
# reg delete line then removes the value. The Chinese page must give the
# same lines, with the name a Chinese Windows gives the connection
# (宽带连接) in place of Broadband Connection, and both READMEs' quick
# start the same reg add line.
# It runs in a Wine prefix of its own (a copy of the build's), so that
# wineboot starts no other Run value and the guide's taskkill, the search for
# the program and the cleanup reach only this test's processes.
# Usage: readme_autostart_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$1
source_dir=$2
source "$source_dir/scripts/wine-env.sh" "$build_dir"
dial_ensure_prefix
own=$(mktemp -d /tmp/dial-autostart-XXXXXX)
cp -a "$WINEPREFIX" "$own/prefix"
export WINEPREFIX=$own/prefix
cleanup() {
  # Every process of this test's own prefix, and no other.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$own"
}
# Set before the first check: a failed check must not leave the persistent
# Wine server behind, holding the test's output open.
trap cleanup EXIT
wineserver -p
# Wine's helper processes start with the first program of a session and
# live on: started here, they hold none of the pipes read below.
wine cmd /c exit >/dev/null 2>&1 </dev/null

fail() { echo "FAILED: $*" >&2; exit 1; }
readme=$source_dir/docs/install.md
chinese=$source_dir/docs/zh-CN/install.md

# The indented lines of one section of the page.
section_lines() {
  awk -v heading="$1" '
    $0 == heading { inside = 1; next }
    /^#/ { inside = 0 }
    inside && /^     *[^ ]/ { sub(/^ +/, ""); print }
  ' "$readme"
}
unattended=$(section_lines '## Start it unattended')
# The one line of the given lines that matches a pattern.
only_line() {
  local found
  found=$(grep -E "$1" <<<"$2" || true)
  [ "$(grep -c . <<<"$found")" = 1 ] || fail "the guide gives $(grep -c . <<<"$found") lines matching $1, expected 1"
  printf '%s\n' "$found"
}
mkdir_line=$(only_line '^mkdir ' "$unattended")
mapfile -t file_lines < <(grep -E '^--' <<<"$unattended")
((${#file_lines[@]} >= 4)) || fail "the guide shows no options file"

add_line=$(only_line '^reg add HKCU.*/v DialServer ' "$unattended")
query_line=$(only_line '^reg query ' "$unattended")
shown_value=$(only_line '^DialServer +REG_SZ +' "$unattended" | sed -E 's/^DialServer +REG_SZ +//')
delete_line=$(only_line '^reg delete .* /v DialServer ' "$(section_lines '## Move or remove it')")

# The Chinese page gives the same lines to type and to see, with the
# Chinese Windows' name of the connection.
in_chinese() { printf '%s\n' "${1//Broadband Connection/宽带连接}"; }
chinese_lines=$(sed -nE 's/^ {4,}([^ ])/\1/p' "$chinese")
for line in "$mkdir_line" "$add_line" "$query_line" "$delete_line" "${file_lines[@]}"; do
  grep -qxF -- "$(in_chinese "$line")" <<<"$chinese_lines" || fail "docs/zh-CN/install.md does not give: $(in_chinese "$line")"
done
[ "$(only_line '^DialServer +REG_SZ +' "$chinese_lines" | sed -E 's/^DialServer +REG_SZ +//')" = "$(in_chinese "$shown_value")" ] ||
  fail "docs/zh-CN/install.md does not show the same value"

# The quick start of both READMEs gives the same line to type.
for page in README.md README.zh-CN.md; do
  [ -f "$source_dir/$page" ] || continue
  grep -qxF -- "$(in_chinese "$add_line")" < <(sed -nE 's/^ {4,}([^ ])/\1/p' "$source_dir/$page") ||
    grep -qxF -- "$add_line" < <(sed -nE 's/^ {4,}([^ ])/\1/p' "$source_dir/$page") ||
    fail "$page does not give the guide's line: $add_line"
done

# A Run value's command line is at most 260 characters: the value names
# only the program and the file, whatever the account, the password and the
# addresses.
((${#shown_value} < 260)) || fail "the Run value is ${#shown_value} characters long"
echo "the Run value is ${#shown_value} characters long"

# What the guide says the program then receives: the three field texts, the
# options named in brackets, each with its value, and the log's path, as code
# spans in its sentences, in the order they come there.
prose=$(awk '/^## Start it unattended/ { inside = 1; next } /^#/ { inside = 0 } inside' "$readme" | tr '\n' ' ')
mapfile -t fields < <(grep -oE 'starts with the fields +`[^`]+`, +`[^`]+` +and +`[^`]+`' <<<"$prose" | grep -oE '`[^`]+`' | tr -d '`')
((${#fields[@]} == 3)) || fail "the guide does not say which three field texts the program starts with"
log_path=$(grep -oE 'appends a line for each task to +`[^`]+`' <<<"$prose" | grep -oE '`[^`]+`' | tr -d '`')
[ -n "$log_path" ] || fail "the guide does not say where the log goes"
mapfile -t options < <(grep -oE '\(`--[a-z-]+( [^`]+)?`\)' <<<"$prose" | tr -d '()`')
((${#options[@]} >= 1)) || fail "the guide names no option in brackets"
# The options file holds those, the three texts and the log, and no other.
named=$(printf '%s\n' "--entry ${fields[0]}" "--user ${fields[1]}" "--password ${fields[2]}" "${options[@]}" \
  "--log $log_path" | sort)
[ "$named" = "$(printf '%s\n' "${file_lines[@]}" | sort)" ] || fail "the options file is not what the guide's sentences name:
$named"
options_file=$(grep -oE '@[^"]+$' <<<"$shown_value" | cut -c2-)
[ -n "$options_file" ] || fail "the Run value names no options file: $shown_value"
expected="[@$options_file]"

# The program's path as the value names it, and the same file in this
# test's own prefix.
program=$(sed -E 's/^"([^"]+)".*/\1/' <<<"$shown_value")
[[ $program == [Cc]:\\* ]] || fail "the value does not start with the program's quoted path: $shown_value"
unix_program=$WINEPREFIX/drive_c/$(sed -E 's/^[Cc]:\\//; s/\\/\//g' <<<"$program")
lines_file=$own/typed.txt

# Typed into a console: cmd reads its standard input as typed lines. From
# a file, not a pipe: Wine's cmd reads ahead in a pipe and runs only the
# first of several lines.
typed() {
  printf '%s\r\n' "$@" >"$lines_file"
  wine cmd <"$lines_file" 2>&1 | tr -d '\r'
}

echo "typing: $mkdir_line"
echo "typing: $add_line"
typed "$mkdir_line" "$add_line" >/dev/null

# The options file as the guide shows it, with a long account and a
# password that holds the shell's characters, saved by Notepad as UTF-8
# with a byte order mark and CRLF.
account=acct_0123456789_abcdefghij_xyz
password='P&ss^w0rd|x<y>z!2026'
((${#account} == 30 && ${#password} == 20)) || fail "the test's own account and password are not 30 and 20 characters"
unix_options=$WINEPREFIX/drive_c/$(sed -E 's/^[Cc]:\\//; s/\\/\//g' <<<"$options_file")
mkdir -p "$(dirname "$unix_options")"
{
  printf '\xEF\xBB\xBF'
  for line in "${file_lines[@]}"; do
    line=${line//\"USER\"/\"$account\"}
    printf '%s\r\n' "${line//\"PASSWORD\"/\"$password\"}"
  done
} >"$unix_options"

stored=$(typed "$query_line" | sed -nE 's/^ +DialServer +REG_SZ +//p')
echo "reg query shows: $stored"
[ "$stored" = "$shown_value" ] || fail "the value read back is not the one the guide shows: [$stored] != [$shown_value]"

mkdir -p "$(dirname "$unix_program")"
cp "$build_dir/tests/dial/print_arguments_argvw.exe" "$unix_program"
received=$(wine wineboot 2>/dev/null </dev/null | tr -d '\r' | grep '^\[' || true)
echo "started by wineboot, the program received:"
echo "$received"
[ "$received" = "$expected" ] || fail "the Run value's start gave other arguments than the guide names; expected:
$expected"

# The real program started the same way, with a fixture rasdial.exe beside
# it that prints what it receives: --connect dials once with the guide's field
# texts, as the shells pass them on, and the task's line is in the guide's log.
log_file=$WINEPREFIX/drive_c/$(sed -E 's/^[Cc]:\\//; s/\\/\//g' <<<"$log_path")
rm -f "$log_file"
cp "$build_dir/app/DialServer.exe" "$unix_program"
cp "$build_dir/tests/dial/print_arguments.exe" "$(dirname "$unix_program")/rasdial.exe"
# The program runs while a process of this prefix has its path in its
# command line.
program_running() {
  local pid
  for pid in $(dial_prefix_pids); do
    tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qiF "$program" && return 0
  done
  return 1
}
wine wineboot </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 600); do
  [ -s "$log_file" ] && break
  sleep 0.1
done
[ -s "$log_file" ] || fail "the program started by the Run value wrote no line to $log_path within 60 s"
first_line=$(head -n 1 "$log_file" | tr -d '\r')
field() { awk -F '\t' -v n="$1" '{ print $n }' <<<"$first_line"; }
task_code=$(field 3) client=$(field 4) output=$(field 5) lost=$(field 6)
# The entry and the account as rasdial received them; the password after
# them is hidden in the log.
entry=${fields[0]//\"/}
dialed="[$entry]\\r\\n[$account]\\r\\n["

echo "the program's first task: code $task_code, client [$client], lost $lost, output: $output"
[ "$task_code" = 1 ] && [ -z "$client" ] && [ "$lost" = 0 ] || fail "the first task is not a Connect of the program's own"
[[ $output == "$dialed"* ]] || fail "rasdial did not receive the file's texts; expected the output to begin with $dialed"
program_running || fail "the program is not among this prefix's processes"
wine taskkill /im DialServer.exe >/dev/null 2>&1 || true
for _ in $(seq 1 300); do
  program_running || break
  sleep 0.1
done
program_running && fail "the program did not close when asked"
wait

echo "typing: $delete_line"
typed "$delete_line" >/dev/null
if typed "$query_line" | grep -q 'REG_SZ'; then fail "the value is still there after the guide's reg delete"; fi
echo "the guide's Run value is stored, read back and started as the guide says, and removed"

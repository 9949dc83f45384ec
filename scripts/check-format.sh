#!/usr/bin/env bash
# Fails, naming each file, when a C++ source or header differs from what
# clang-format makes of it under .clang-format. With --fix it formats them.
#
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/setup.sh installs it)" >&2; exit 1; }

folders=(app bench clock dial form ipv4 keepup line owners process runner status tests text trigger)
mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
if ((${#files[@]} == 0)); then
  echo "check-format: no source found" >&2
  exit 1
fi

if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if ((${#unformatted[@]})); then
  echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not formatted" \
    "(scripts/check-format.sh --fix formats them):" >&2
  for file in "${unformatted[@]}"; do
    echo "--- $file" >&2
    clang-format "$file" | diff -u "$file" - | sed -n '3,23p' >&2 || true
  done
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"

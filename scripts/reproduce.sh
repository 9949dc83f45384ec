#!/usr/bin/env bash
# Builds the release a second time, from a copy of the source in another
# folder into another build folder, and compares it byte for byte with the
# release of the given build: the program as linked, the stripped program,
# the list of the packages that built it and the ZIP. Fails on any difference, showing the first ones,
# and when the ZIP does not hold the READMEs and every page of the guide.
#
# Usage: reproduce.sh [WINDOWS_BUILD_DIR]  (default build/windows; the
#        release goes to release/ beside it, as scripts/release.sh lays out)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

windows=$(cd "${1:-build/windows}" && pwd)
if [ "$(basename "$windows")" != windows ]; then
  echo "reproduce: $windows is not the windows/ folder of a build root" >&2
  exit 2
fi
root=$(dirname "$windows")

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

echo "first build: $root"
DIAL_BUILD_ROOT=$root scripts/release.sh

other=$(mktemp -d "${TMPDIR:-/tmp}/dial-reproduce.XXXXXX")
trap 'rm -rf "$other"' EXIT
# The working tree as it stands (changes not yet committed included), less
# any build folder inside it.
mkdir "$other/source"
skip=
case "$root/" in "$source"/*) skip=${root#"$source"/}/ ;; esac
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ] && { [ -z "$skip" ] || [[ $file != "$skip"* ]]; }; then printf '%s\0' "$file"; fi
  done |
  tar --null -T - -cf - | tar -xf - -C "$other/source"

echo "second build: $other/build, from a copy of the source in $other/source"
(cd "$other/source" && DIAL_BUILD_ROOT="$other/build" bash scripts/release.sh)

status=0
compared=0
for file in windows/app/DialServer.exe release/DialServer.exe release/BUILD-TOOLS.txt release/SHA256SUMS "$(cd "$root" && ls release/*.zip)"; do
  compared=$((compared + 1))
  if ! cmp -s "$root/$file" "$other/build/$file"; then
    status=1
    echo "DIFFERENT: $file: $(cmp -l "$root/$file" "$other/build/$file" 2>/dev/null | wc -l) bytes differ; first:" >&2
    cmp "$root/$file" "$other/build/$file" >&2 || true
    case "$file" in
      *.exe) diff <(x86_64-w64-mingw32-objdump -p "$root/$file" | sed -n '3,40p') \
        <(x86_64-w64-mingw32-objdump -p "$other/build/$file" | sed -n '3,40p') >&2 || true ;;
    esac
  fi
done
# The ZIP carries the program, the READMEs and every file of the guide, in
# its folder, so that the READMEs' links hold once it is extracted.
zip=$(cd "$root" && ls release/*.zip)
expected=$( (
  echo DialServer.exe
  echo README.md
  [ -f README.zh-CN.md ] && echo README.zh-CN.md
  find docs -type f
) | LC_ALL=C sort)
listed=$(/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist()))' "$root/$zip" | LC_ALL=C sort)
missing=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$listed"))
if [ "$status" = 0 ]; then
  echo "reproducible: the second build's $compared files are the same byte for byte"
else
  echo "NOT reproducible: the same source built twice differs" >&2
fi
if [ -n "$missing" ]; then
  status=1
  echo "the ZIP lacks:" >&2
  echo "$missing" >&2
else
  echo "the ZIP holds the program, the READMEs and the guide"
fi
exit $status

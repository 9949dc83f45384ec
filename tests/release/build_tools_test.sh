#!/usr/bin/env bash
# The packages that release.sh writes into BUILD-TOOLS.txt are exactly the
# Debian packages whose programs and files make the release's bytes: the
# headers that the program's sources include (as the compiler told ninja),
# every file its link reads (the linker's trace), the programs that compile,
# link, strip and zip it, Python's zipfile module and the zlib it compresses
# with. A package that took part and is not listed fails, and so does one
# listed that took no part.
# Usage: build_tools_test.sh WINDOWS_BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$2
fail() { echo "FAILED: $*" >&2; exit 1; }

mapfile -t listed < <(sed -n '/^tool_packages=(/,/^)/p' "$source_dir/scripts/release.sh" | sed '1d;$d' |
  tr -s ' ' '\n' | grep -v '^$' | LC_ALL=C sort -u)
((${#listed[@]} > 0)) || fail "no tool_packages list found in scripts/release.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
files=()

# Headers of the objects that go into the program: its own and those of the
# libraries of the source tree, outside the source tree.
while IFS= read -r header; do files+=("$header"); done < <(
  ninja -C "$build_dir" -t deps | awk -v source="$source_dir/" '
    /^[^ ]/ { keep = $1 ~ /^(app|status|trigger|dial|runner|line|clock|form|text|ipv4|process|owners)\/CMakeFiles\/(app|app_resources|DialServer|status|trigger|dial|runner|line|clock|form|text|ipv4|process|owners)\.dir\// }
    keep && /^ +\// { path = $1; if (index(path, source) != 1) print path }
  ' | LC_ALL=C sort -u)
((${#files[@]} > 10)) || fail "ninja knows only ${#files[@]} system headers of the program: is $build_dir built?"

# Every file the link reads: the program's own link line, traced, into a
# scratch file.
link=$(ninja -C "$build_dir" -t commands app/DialServer.exe | tail -n 1)
[[ $link == *" -o app/DialServer.exe "* ]] || fail "the last command for the program is not its link: $link"
link=${link/ -o app\/DialServer.exe / -o $scratch/DialServer.exe -Wl,--trace }
link=${link/-Wl,--out-implib,app\/libDialServer.dll.a/-Wl,--out-implib,$scratch/libDialServer.dll.a}
while IFS= read -r input; do files+=("$input"); done < <(
  cd "$build_dir" && bash -c "$link" | sed -E 's/^\(([^)]*)\).*/\1/' | grep '^/' | LC_ALL=C sort -u)

# The programs that ran: the compiler's driver and its passes, as and ld,
# windres and the preprocessor it calls, strip, CMake, and Python with what
# writes and compresses the ZIP.
driver=$(awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /g\+\+/) { print $i; exit } }' <<<"$link")
programs=("$driver" cmake x86_64-w64-mingw32-windres x86_64-w64-mingw32-gcc x86_64-w64-mingw32-strip)
for pass in cc1plus collect2 as ld; do programs+=("$("$driver" -print-prog-name="$pass")"); done
for program in "${programs[@]}"; do
  path=$(command -v "$program") || fail "$program is not there"
  files+=("$path")
done
python=$(readlink -f /usr/bin/python3)
files+=("$python" "$(/usr/bin/python3 -c 'import zipfile; print(zipfile.__file__)')")
files+=("$(ldd "$python" | awk '$1 ~ /^libz\.so/ { print $3 }')")

# The package of each file, from one dpkg -S per round: by its real path,
# then, where dpkg knows the file by another name, by the name the build
# used (a link) or by /lib for /usr/lib.
declare -A package_of=()
ask_dpkg() {
  local line
  while IFS= read -r line; do
    package_of[${line#*: }]=${line%%: *}
  done < <(dpkg -S "$@" 2>/dev/null | grep -v '^diversion ')
}
reals=()
for file in "${files[@]}"; do reals+=("$(readlink -f "$file")"); done
ask_dpkg "${reals[@]}"
unknown=()
for i in "${!files[@]}"; do [ -n "${package_of[${reals[i]}]:-}" ] || unknown+=("${files[i]}" "${reals[i]#/usr}"); done
((${#unknown[@]} == 0)) || ask_dpkg "${unknown[@]}"
mapfile -t used < <(
  for i in "${!files[@]}"; do
    package=${package_of[${reals[i]}]:-${package_of[${files[i]}]:-${package_of[${reals[i]#/usr}]:-}}}
    echo "${package:-(no package) ${files[i]}}"
  done | sed 's/:[a-z0-9]*$//' | LC_ALL=C sort -u)
printf 'used: %s\n' "${used[@]}"

unlisted=$(comm -23 <(printf '%s\n' "${used[@]}") <(printf '%s\n' "${listed[@]}"))
unused=$(comm -13 <(printf '%s\n' "${used[@]}") <(printf '%s\n' "${listed[@]}"))
[ -z "$unlisted" ] || fail "these took part in the release but release.sh does not list them:
$unlisted"
[ -z "$unused" ] || fail "release.sh lists these, which took no part in the release:
$unused"
echo "release.sh lists exactly the ${#listed[@]} packages that made the release (from ${#files[@]} files)"

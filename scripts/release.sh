#!/usr/bin/env bash
# Builds the release: the stripped program and a ZIP of it with the READMEs,
# the guide (docs/), the licence, the controller scripts, the monitoring files
# and the list of the Debian packages that made it
# (BUILD-TOOLS.txt), both the same byte for byte for the same commit wherever
# they are built with the same packages; prints their SHA-256 and writes them
# to SHA256SUMS.
#
# DIAL_BUILD_ROOT    build folder (default build): the program is built in
#                    windows/ below it, the release written to release/
# SOURCE_DATE_EPOCH  the time in the program's header and of the files in the
#                    ZIP (default: the time of the last commit)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

root=${DIAL_BUILD_ROOT:-build}
cmake --preset windows -B "$root/windows" >/dev/null
# The program released is the one a plain build makes and the tests run:
# its bytes must not depend on the commit's time.
env -u SOURCE_DATE_EPOCH cmake --build "$root/windows" --target DialServer

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || {
    echo "release: not a git checkout: set SOURCE_DATE_EPOCH to the time of the commit" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH

version=$(sed -n 's/^project(DialServer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="DialServer-$version-win64"
out="$root/release"
rm -rf "$out"
mkdir -p "$out"
# The fleet's Prometheus rules and Grafana dashboard, in a folder of their
# own in the ZIP, after the other files.
monitoring=()
for file in monitoring/dialserver-rules.yml monitoring/dialserver-dashboard.json monitoring/alertmanager.yml \
  monitoring/dialserver.tmpl; do monitoring+=("$file=$file"); done

# strip writes SOURCE_DATE_EPOCH, not the current time, into the header.
x86_64-w64-mingw32-strip -o "$out/DialServer.exe" "$root/windows/app/DialServer.exe"

# The packages whose programs and files make these bytes, so that a rebuild
# that differs can be traced to a tool: the compiler (driver, cc1plus,
# collect2, libgcc, libstdc++), binutils (as, ld, windres, strip), the
# mingw-w64 run time, headers and import libraries, the JSON library's
# headers, CMake (the compiler's flags and the order of the objects), and
# the Python and zlib that write and compress the ZIP. dpkg-query fails on
# a package that is not installed; tests/release/build_tools_test.sh
# checks that these are exactly the packages whose files took part.
tool_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev mingw-w64-common
  nlohmann-json3-dev
  cmake
  python3.11-minimal libpython3.11-minimal zlib1g
)
# A package older than the one the archive offers (as apt last read it) is
# what a fresh Debian 12 would not have: its name here would differ, and
# maybe its bytes.
for package in "${tool_packages[@]}"; do
  apt-cache policy "$package" 2>/dev/null | awk -v package="$package" '
    /Installed:/ { installed = $2 } /Candidate:/ { candidate = $2 }
    END { if (installed != candidate && candidate != "(none)" && candidate != "")
      printf "release: note: %s %s is installed, the archive offers %s: BUILD-TOOLS.txt, and maybe the bytes, differ from a build with that one\n", package, installed, candidate }
  ' >&2
done
{
  echo "DialServer $version was built with these Debian packages (name, version, architecture):"
  dpkg-query -W -f='${Package} ${Version} ${Architecture}\n' "${tool_packages[@]}"
} >"$out/BUILD-TOOLS.txt"

files=("$out/DialServer.exe" README.md)
if [ -f README.zh-CN.md ]; then files+=(README.zh-CN.md); fi
# The guide keeps its folders, so that the READMEs' links hold in the ZIP;
# in a fixed order, so that the ZIP's bytes do not depend on the file system.
while IFS= read -r -d '' page; do files+=("$page=$page"); done < <(find docs -type f -print0 | LC_ALL=C sort -z)
files+=(LICENSE "$out/BUILD-TOOLS.txt")
# What a fleet's controller runs to ask a server for a new address.
for script in controller/new-address.sh controller/new-address.py controller/New-Address.ps1; do
  files+=("$script=$script")
done
# Debian's Python, which setup.sh installs, rather than whichever is first on PATH.
/usr/bin/python3 scripts/release-zip.py --time "$SOURCE_DATE_EPOCH" --folder "$name" "$out/$name.zip" "${files[@]}" "${monitoring[@]}"

(cd "$out" && sha256sum DialServer.exe "$name.zip" >SHA256SUMS && cat SHA256SUMS)

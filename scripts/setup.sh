#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing and making
# the release need, on anything from a minimal Debian 12 up. Idempotent: only
# missing packages are fetched.
set -euo pipefail

packages=(
  # The native build links GoogleTest's packaged libraries; the Windows
  # build compiles its sources with the cross compiler.
  cmake ninja-build g++ libgtest-dev googletest
  g++-mingw-w64-x86-64-posix
  wine wine64
  # Wine's loader sits at 0x7d000000, and recent kernels start its heap at
  # a random address up to 1 GiB above that, a range which holds the shared
  # user data page (0x7ffe0000) that every Windows process maps. Only the
  # preloader reserves that page before the heap can take it: without it,
  # about one process start in 8000 dies ("failed to map the shared user
  # data"), and the shell says it cannot recognize the command, or the
  # output stays empty.
  wine64-preloader
  # A virtual display, the check that a display works (xdpyinfo) and the
  # window's screenshot (import, convert).
  xvfb x11-utils imagemagick
  fonts-wqy-microhei fonts-wine
  # The check that the sources are formatted.
  clang-format
  # The trigger commands that README gives (nc).
  netcat-openbsd
  # The release: its time from the last commit, its ZIP written by Python.
  git python3
  # ip, for the private network namespace; column, for the benchmark table.
  iproute2 bsdextrautils
  # Alertmanager, which the shipped alert rules are tested through with
  # Prometheus (below).
  prometheus-alertmanager
  # The status answer's JSON (header-only, compiled into the program), and
  # the real clients its tests and README use: curl, and Prometheus with
  # promtool.
  nlohmann-json3-dev curl prometheus
  # The real browser that reads the status page in its test (headless).
  chromium
  # The controller scripts shipped with the program read the answer with jq.
  jq
  # The pool's real parts in its tests: the Redis server, a proxy on the
  # line's side, and a crawler's reader of the pool.
  redis-server tinyproxy python3-redis
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

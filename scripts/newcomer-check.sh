#!/usr/bin/env bash
# Tries README's commands as a newcomer would: on a minimal Debian 12
# (debootstrap --variant=minbase bookworm), as root, in a clean clone of one
# commit. It installs every package and builds both trees from nothing, so it
# takes long and the normal test run leaves it out. Last, it builds the
# release there and on this machine, each from a clean clone of the commit:
# the two systems must give the same bytes (the SHA-256 of the program and of
# the ZIP).
#
# Usage: bash scripts/newcomer-check.sh [OPTIONS] [COMMIT]   (as root)
#   COMMIT        the commit to clone (default HEAD)
#   --run-first   check scripts/run.sh before the test command, so that it is
#                 run.sh that sets up the fresh system
#   --no-run      leave out the check of scripts/run.sh
#   --no-release  leave out the release built on both systems
#   --keep        keep this run's system (its folder is printed) to look into
#   --fresh       bootstrap the minimal system anew and drop cached packages
#
# DIAL_NEWCOMER_CACHE  cache folder (default ~/.cache/dialserver-newcomer):
#   the minimal system as bootstrapped, the packages downloaded into it (apt
#   still resolves and installs everything, only the download is saved),
#   each run's log and the last screenshot of the window.
#
# Both commands run with DIAL_PRIVATE_NET=1 and without DISPLAY, so port 19730
# and the virtual display are the chroot's own. The check of run.sh stops it
# (with SIGTERM, which it handles like Ctrl+C) once it listens and has printed
# its hint.
set -euo pipefail

suite=bookworm
guest_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
port_hex=4D12 # 19730
run_timeout=1800 # seconds for run.sh to build and listen on a fresh system

duration() { printf '%dm %02ds' $(($1 / 60)) $(($1 % 60)); }

# Second stage, in a private mount namespace: the mounts below vanish with it
# even when this shell is killed.
if [ -n "${DIAL_NEWCOMER_STAGE:-}" ]; then
  guest=$DIAL_NEWCOMER_ROOT
  mounted=()
  # Processes left in the guest (a stopped command's children) end by pid.
  stop_guest_processes() {
    local proc pids=()
    for proc in /proc/[0-9]*; do
      [ "$(readlink "$proc/root" 2>/dev/null)" = "$guest" ] && pids+=("${proc#/proc/}")
    done
    ((${#pids[@]})) || return 0
    echo "stopping processes left in the system: ${pids[*]}"
    kill "${pids[@]}" 2>/dev/null || true
    sleep 2
    kill -KILL "${pids[@]}" 2>/dev/null || true
  }
  unmount_all() {
    stop_guest_processes
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
    done
    mounted=()
  }
  trap unmount_all EXIT
  trap 'exit 130' INT TERM
  mount_at() {
    local target=$1
    shift
    mount "$@" "$target"
    mounted+=("$target")
  }
  mount_at "$guest/proc" -t proc proc
  mount_at "$guest/sys" -t sysfs -o ro sysfs
  mount_at "$guest/dev" --bind /dev
  mount_at "$guest/dev/pts" --bind /dev/pts
  mount_at "$guest/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev shm
  mkdir -p "$DIAL_NEWCOMER_CACHE/debs"
  mount_at "$guest/var/cache/apt/archives" --bind "$DIAL_NEWCOMER_CACHE/debs"

  # A root login's environment on a minimal system: no DISPLAY, no locale.
  guest_env=(env -i HOME=/root TERM="${TERM:-dumb}" PATH="$guest_path" DIAL_PRIVATE_NET=1)
  status=0

  check_test() {
    echo "== newcomer: bash scripts/test.sh"
    local start=$SECONDS result=0
    chroot "$guest" "${guest_env[@]}" bash -c 'cd /root/DialServer && bash scripts/test.sh' || result=$?
    local took=$((SECONDS - start))
    if [ "$result" = 0 ]; then
      echo "@@ bash scripts/test.sh: passed in $(duration $took)" >>"$DIAL_NEWCOMER_SUMMARY"
    else
      echo "@@ bash scripts/test.sh: FAILED (exit $result) after $(duration $took)" >>"$DIAL_NEWCOMER_SUMMARY"
      status=1
    fi
  }

  listening() { grep -qi "^ *[0-9]*: [0-9A-F]*:$port_hex [0-9A-F]*:0000 0A " "/proc/$1/net/tcp" "/proc/$1/net/tcp6" 2>/dev/null; }

  check_run() {
    echo "== newcomer: bash scripts/run.sh (stopped once it listens)"
    local log=$DIAL_NEWCOMER_LOG.run start=$SECONDS outcome=
    # Its own pid all along: chroot, env and both shells exec, and so does
    # the private network namespace, whose sockets /proc/PID/net shows.
    chroot "$guest" "${guest_env[@]}" bash -c 'cd /root/DialServer && exec bash scripts/run.sh' >"$log" 2>&1 &
    local pid=$!
    # Its output as it comes; the reader ends with the command.
    tail -n +1 -f --pid="$pid" "$log" | sed -u 's/^/  | /' &
    local reader=$!
    local deadline=$((SECONDS + run_timeout))
    until listening "$pid" && grep -q 'Ctrl+C' "$log"; do
      if ! kill -0 "$pid" 2>/dev/null; then outcome="ended before it listened"; break; fi
      if ((SECONDS >= deadline)); then outcome="not listening after $(duration $run_timeout)"; break; fi
      sleep 1
    done
    local ready=$((SECONDS - start))
    if [ -z "$outcome" ]; then
      kill -TERM "$pid"
      local waited=0
      while kill -0 "$pid" 2>/dev/null && ((waited < 60)); do sleep 1; waited=$((waited + 1)); done
      if kill -0 "$pid" 2>/dev/null; then
        outcome="listened after $(duration $ready), but did not stop within 60 s"
      elif ! grep -q '^stopped$' "$log"; then
        outcome="listened after $(duration $ready), but did not say it stopped"
      fi
    fi
    kill -0 "$pid" 2>/dev/null || wait "$reader" 2>/dev/null || true
    local shot=$guest/root/DialServer/build/windows/screenshots/window.png
    if [ -f "$shot" ]; then
      cp "$shot" "$DIAL_NEWCOMER_CACHE/window.png"
      echo "  screenshot copied to $DIAL_NEWCOMER_CACHE/window.png"
    fi
    if [ -z "$outcome" ]; then
      echo "@@ bash scripts/run.sh: listening on port 19730 with its hint printed after $(duration $ready), stopped cleanly" >>"$DIAL_NEWCOMER_SUMMARY"
    else
      echo "@@ bash scripts/run.sh: FAILED: $outcome" >>"$DIAL_NEWCOMER_SUMMARY"
      kill -TERM "$pid" 2>/dev/null || true
      status=1
    fi
    stop_guest_processes
    wait "$reader" 2>/dev/null || true
  }

  # The release as the guide's "Build the release yourself" builds it; its folder is
  # copied out for the comparison with this machine's.
  check_release() {
    echo "== newcomer: bash scripts/release.sh"
    local start=$SECONDS result=0
    chroot "$guest" "${guest_env[@]}" bash -c 'cd /root/DialServer && bash scripts/release.sh' || result=$?
    if [ "$result" = 0 ]; then
      cp -r "$guest/root/DialServer/build/release/." "$DIAL_NEWCOMER_RELEASE/"
    else
      echo "@@ bash scripts/release.sh: FAILED (exit $result) after $(duration $((SECONDS - start)))" >>"$DIAL_NEWCOMER_SUMMARY"
      status=1
    fi
  }

  case $DIAL_NEWCOMER_STAGE in
    run-first) check_run; check_test ;;
    test-only) check_test ;;
    *) check_test; check_run ;;
  esac
  if [ -n "$DIAL_NEWCOMER_RELEASE" ]; then check_release; fi
  exit $status
fi

run_check=after release_check=1 fresh=0 keep=0 commit=HEAD
while (($#)); do
  case $1 in
    --run-first) run_check=first ;;
    --no-run) run_check=none ;;
    --no-release) release_check=0 ;;
    --keep) keep=1 ;;
    --fresh) fresh=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) commit=$1 ;;
  esac
  shift
done
if [ "$(id -u)" != 0 ]; then
  echo "run this as root: it bootstraps a system, mounts into it and chroots" >&2
  exit 1
fi

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
sha=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
cache=${DIAL_NEWCOMER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dialserver-newcomer}
mkdir -p "$cache/logs"
cache=$(cd "$cache" && pwd)
base=$cache/$suite-minbase.tar.gz
run_id=$(date -u +%Y%m%d-%H%M%S)-$$
log=$cache/logs/$run_id.log
summary=$(mktemp)
total_start=$SECONDS
guest=
host_release=
guest_release=

# Everything shown is also kept in the run's log.
exec > >(tee "$log") 2>&1

cleanup() {
  local code=$?
  trap - EXIT INT TERM
  if [ -n "$guest" ] && [ -d "$guest" ]; then
    if [ "$keep" = 1 ]; then
      echo "kept the system in $guest (chroot $guest; the clone is /root/DialServer)"
    else
      # The mounts lived in the second stage's namespace only: nothing here
      # is mounted below the folder.
      rm -rf --one-file-system "$guest"
    fi
  fi
  rm -f "$summary"
  [ -z "$host_release" ] || rm -rf "$host_release"
  exit "$code"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The archive this machine's apt uses for the suite, its updates and
# security updates; plain deb.debian.org where apt names none.
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 2>/dev/null |
  awk -v suite="$suite" '$2 == suite || index($2, suite "-") == 1 { print "deb " $0 }' | sort -u)
[ -n "$sources" ] || sources="deb http://deb.debian.org/debian $suite main"
mirror=$(awk -v suite="$suite" '$3 == suite { print $2; exit }' <<<"$sources")
mirror=${mirror:-http://deb.debian.org/debian}

echo "newcomer check of $sha on a minimal Debian 12 ($suite, minbase)"
echo "log: $log"

if [ "$fresh" = 1 ]; then
  rm -f "$base"
  rm -rf "$cache/debs"
fi

if [ ! -f "$base" ]; then
  if ! command -v debootstrap >/dev/null; then
    echo "== installing debootstrap"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
  fi
  echo "== bootstrapping $suite (minbase) from $mirror"
  start=$SECONDS
  staging=$cache/bootstrap.$$
  rm -rf "$staging"
  # In a mount namespace of its own, so nothing debootstrap mounts outlives it.
  if ! unshare -m debootstrap --variant=minbase "$suite" "$staging" "$mirror"; then
    rm -rf --one-file-system "$staging"
    echo "debootstrap failed" >&2
    exit 1
  fi
  tar -C "$staging" -czf "$base.part" .
  mv "$base.part" "$base"
  rm -rf --one-file-system "$staging"
  echo "@@ bootstrap of the minimal system: $(duration $((SECONDS - start))) (cached in $base)" >>"$summary"
else
  echo "== using the cached minimal system $base"
fi

guest=$cache/runs/$run_id
mkdir -p "$guest"
tar -C "$guest" -xzf "$base"
printf '%s\n' "$sources" >"$guest/etc/apt/sources.list"
rm -f "$guest"/etc/apt/sources.list.d/*
cp /etc/resolv.conf "$guest/etc/resolv.conf"
# A proxy or date check that this machine's apt needs to reach its archive.
apt-config dump | grep -E '^Acquire::(([a-z]+::)?Proxy|Check-Valid-Until|Check-Date) ' >"$guest/etc/apt/apt.conf.d/50host-access" || true

clone=$guest/root/DialServer
git clone --quiet --no-hardlinks --no-checkout "$repo" "$clone"
git -C "$clone" -c advice.detachedHead=false checkout --quiet --detach "$sha"
echo "== clean clone of $(git -C "$clone" log -1 --format='%h %s') in /root/DialServer"

stage=both
case $run_check in
  first) stage=run-first ;;
  none) stage=test-only ;;
esac
if [ "$release_check" = 1 ]; then
  guest_release=$cache/logs/$run_id.release
  mkdir -p "$guest_release"
fi
status=0
DIAL_NEWCOMER_STAGE=$stage DIAL_NEWCOMER_ROOT=$guest DIAL_NEWCOMER_CACHE=$cache \
  DIAL_NEWCOMER_LOG=$log DIAL_NEWCOMER_SUMMARY=$summary DIAL_NEWCOMER_RELEASE=$guest_release \
  unshare -m --propagation private bash "$0" || status=$?

# The same commit's release built on this machine, from a clean clone in a
# folder of its own, against the one the minimal system built.
if [ "$release_check" = 1 ] && [ -f "$guest_release/SHA256SUMS" ]; then
  echo "== this machine: bash scripts/release.sh in a clean clone of the same commit"
  host_release=$(mktemp -d "${TMPDIR:-/tmp}/dial-newcomer-release.XXXXXX")
  git clone --quiet --no-hardlinks --no-checkout "$repo" "$host_release/DialServer"
  git -C "$host_release/DialServer" -c advice.detachedHead=false checkout --quiet --detach "$sha"
  result=0
  (cd "$host_release/DialServer" && env -u SOURCE_DATE_EPOCH -u DIAL_BUILD_ROOT bash scripts/release.sh) || result=$?
  mine=$host_release/DialServer/build/release
  if [ "$result" != 0 ]; then
    echo "@@ release on this machine: FAILED (exit $result)" >>"$summary"
    status=1
  elif cmp -s "$mine/SHA256SUMS" "$guest_release/SHA256SUMS"; then
    echo "@@ release: the minimal system and this machine built the same bytes:" >>"$summary"
    sed 's/^/@@   /' "$guest_release/SHA256SUMS" >>"$summary"
  else
    echo "@@ release: DIFFERENT bytes (minimal system, then this machine):" >>"$summary"
    sed 's/^/@@   /' "$guest_release/SHA256SUMS" "$mine/SHA256SUMS" >>"$summary"
    echo "the packages that built them (minimal system <, this machine >):"
    diff "$guest_release/BUILD-TOOLS.txt" "$mine/BUILD-TOOLS.txt" || true
    status=1
  fi
  echo "  the minimal system's release is kept in $guest_release"
fi

echo
echo "newcomer check of $(git -C "$repo" log -1 --format='%h %s' "$sha"):"
sed 's/^@@ /  /' "$summary"
echo "  whole check: $(duration $((SECONDS - total_start)))"
if [ "$status" = 0 ]; then echo "PASSED"; else echo "FAILED"; fi
exit "$status"

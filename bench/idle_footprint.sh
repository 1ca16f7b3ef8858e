#!/usr/bin/env bash
# Starts the built program under a virtual display in temporary folders, lets
# its pages load, then reports the memory of all its processes (sum of PSS)
# and their CPU use over a quiet minute. Usage: bench/idle_footprint.sh [build-dir] [seconds]
set -euo pipefail
BUILD=${1:-build/gui}
SECONDS_IDLE=${2:-60}
TMP=$(mktemp -d)
KPID=
trap 'kill $KPID 2>/dev/null || true; kill "$PID" 2>/dev/null || true; rm -rf "$TMP"' EXIT
mkdir -p "$TMP"/{home,data,config,cache,run} && chmod 700 "$TMP/run"

HOME="$TMP/home" XDG_DATA_HOME="$TMP/data" XDG_CONFIG_HOME="$TMP/config" XDG_CACHE_HOME="$TMP/cache" \
XDG_RUNTIME_DIR="$TMP/run" QTWEBENGINE_DISABLE_SANDBOX=1 \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD/kestro" 2>"$TMP/stderr" &
PID=$!
sleep 15

# The program and every process below it (xvfb-run's shell is the root).
tree() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
ours() {
  for p in $(tree "$PID"); do
    case $(cat /proc/"$p"/comm 2>/dev/null) in kestro|QtWebEngineProc*) echo "$p" ;; esac
  done
}
ticks() {
  local sum=0
  for p in $(ours); do
    read -r -a f < <(sed 's/^.*) //' /proc/"$p"/stat)
    sum=$((sum + f[11] + f[12]))
  done
  echo $sum
}
# Ended by its own id on exit: xvfb-run does not pass its signal on.
for p in $(ours); do [[ $(cat /proc/"$p"/comm) == kestro ]] && KPID=$p; done
pss=0
for p in $(ours); do
  kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
  pss=$((pss + kb))
done
echo "processes: $(ours | wc -l)"
for p in $(ours); do
  echo "  $(cat /proc/"$p"/comm) $(awk '/^Pss:/ {print int($2/1024)}' /proc/"$p"/smaps_rollup) MiB: $(tr '\0' ' ' < /proc/"$p"/cmdline | grep -oE -- '--type=[a-z-]+' || echo browser)"
done
echo "memory (sum of PSS): $((pss / 1024)) MiB"
t0=$(ticks)
sleep "$SECONDS_IDLE"
t1=$(ticks)
hz=$(getconf CLK_TCK)
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$SECONDS_IDLE" 'BEGIN { printf "cpu over %ds: %.2f%% of one core\n", s, 100 * d / hz / s }'

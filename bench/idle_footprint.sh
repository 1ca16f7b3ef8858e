#!/usr/bin/env bash
# Idle cost of the built program against two floors, each on its own virtual display:
#   1. the floors: bench/idle_floor, a bare engine window of the pet's size with the program's
#      engine flags animating the skin's idle sprite, once with CSS steps and once (--timer) from a
#      script timer at the skin's fps that moves the sheet, and the timer floor once more under
#      trayer with --tray, mirroring the sprite into a tray icon as the program must;
#   2. the program as its users run it, pet showing, under trayer (an XEmbed tray): a first start on
#      fresh folders clicks through the first-run wizard over the remote debugger and quits from the
#      tray menu; the measured start uses the same folders and has no debugging port (--inspect
#      keeps one open, and the figures then include the debugger's own cost);
#   3. the same instance once the pet has fallen asleep, and then with the pet hidden from the tray
#      menu; the measured start gets KESTRO_SLEEPY_AFTER_MS, a setting for benchmarks only that
#      shortens the ten idle minutes before the pet sleeps (the sleepy mood it then shows is the
#      real one: the bench checks that the pet got darker);
#   4. the pet showing over a StatusNotifier tray (gtk-sni-tray-standalone on a session bus of its
#      own), with the host's CPU alone, beside the tray floor and beside the program, and the
#      NewIcon signals it was sent.
# Every CPU figure is the whole cost on the desktop: all the program's processes, the tray host and
# the X server. Prints the ratios to both floors, the goals and the memory of all processes.
# --soak shows the pet again after the hidden figure and has an agent append to its session log
# every few seconds for 10 minutes (--soak-hour: 60, --soak-minutes N: N), sampling PSS, USS and
# private dirty memory every 5 minutes (with --inspect also the pages' heaps and node counts).
# Usage: bench/idle_footprint.sh [--soak|--soak-hour|--soak-minutes N] [--inspect] [--seconds N] [--skin ID] [build-dir]
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$0")/.."
BUILD=build/gui
SECONDS_IDLE=60
SKIN=vita
SOAK_TO=0
INSPECT=0
SNI_ONLY=0
while (($#)); do
  case $1 in
    --soak) SOAK_TO=10 ;;
    --soak-hour) SOAK_TO=60 ;;
    --soak-minutes) SOAK_TO=$2; shift ;;
    --inspect) INSPECT=1 ;;
    --sni-only) SNI_ONLY=1 ;;
    --seconds) SECONDS_IDLE=$2; shift ;;
    --skin) SKIN=$2; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) BUILD=$1 ;;
  esac
  shift
done
for tool in Xvfb trayer xdotool xwininfo node import convert dbus-monitor; do
  command -v "$tool" >/dev/null || { echo "idle_footprint: $tool is missing" >&2; exit 2; }
done
[[ -x $BUILD/kestro && -x $BUILD/bench/idle_floor ]] || { echo "idle_footprint: build $BUILD with KESTRO_GUI first" >&2; exit 2; }

TMP=$(mktemp -d)
STARTED=()
stop_all() {
  local i
  for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do kill "${STARTED[i]}" 2>/dev/null || true; done
  for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "${STARTED[i]}" 2>/dev/null || break; sleep 0.3; done
    kill -9 "${STARTED[i]}" 2>/dev/null || true
  done
  STARTED=()
}
trap 'stop_all; rm -rf "$TMP"' EXIT
HZ=$(getconf CLK_TCK)
cdp() { node --experimental-websocket bench/cdp.mjs "$PORT" "$@"; }
# The program's environment, as the end-to-end tests give it: fresh folders under $1, DevTools port $2 if any.
program_env() { mapfile -t PROGRAM_ENV < <(node tests/e2e/program.mjs env "$@"); }

free_display() {
  local n
  for _ in $(seq 1 100); do
    n=$((RANDOM % 900 + 100))
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { echo "$n"; return; }
  done
  return 1
}
free_port() {
  node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"
}
start_display() {
  local n
  n=$(free_display)
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  STARTED+=($!)
  XVFB=$!
  for _ in $(seq 1 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  export DISPLAY=:$n
}

# Fails unless the top-level window of the given class shows something: a window left empty
# (a sprite that never loaded) costs next to nothing and would make a false floor.
painted() {
  local geometry mean
  geometry=$(xwininfo -root -tree | grep -m1 "(\"$1\"" | grep -oE ' [0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | tr -d ' ')
  [[ -n $geometry ]] || { echo "idle_footprint: no $1 window" >&2; exit 1; }
  mean=$(import -window root -crop "$geometry" png:- | convert png:- -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m > 0.005) }' || { echo "idle_footprint: the $1 window ($geometry) is empty" >&2; exit 1; }
  MEAN=$mean
}

# Every process below a root, and the ones that belong to the measured program.
tree() {
  local p=$1 c
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
ours() {
  local p
  for p in $(tree "$1"); do
    case $(cat /proc/"$p"/comm 2>/dev/null) in kestro|idle_floor|QtWebEngineProc*) echo "$p" ;; esac
  done
}
type_of() {
  local t
  t=$(tr '\0' ' ' </proc/"$1"/cmdline 2>/dev/null | grep -oE -- '--type=[a-z-]+' | head -1 || true)
  echo "${t#--type=}" | sed 's/^$/main/'
}
# Renderers forked by the zygote keep its command line; they are the zygote's children.
kind() {
  local t parent
  t=$(type_of "$1")
  parent=$(awk '{print $4}' /proc/"$1"/stat 2>/dev/null || echo 1)
  if [[ $t == zygote && $(type_of "$parent") == zygote ]]; then echo renderer; else echo "$t"; fi
}
ticks_of() {
  local f
  read -r -a f < <(sed 's/^.*) //' /proc/"$1"/stat 2>/dev/null) || { echo 0; return; }
  echo $((f[11] + f[12]))
}
pss_of() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
uss_of() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
# Private dirty memory: what the process wrote itself. Unlike PSS and USS it does not change
# when other programs on the machine map the same libraries, so it is the figure to watch for growth.
dirty_of() { awk '/^Private_Dirty:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
dirty_kib() {
  local p sum=0
  for p in $(ours "$1"); do sum=$((sum + $(dirty_of "$p"))); done
  echo "$sum"
}
pss_kib() {
  local p sum=0
  for p in $(ours "$1"); do sum=$((sum + $(pss_of "$p"))); done
  echo "$sum"
}
uss_kib() {
  local p sum=0
  for p in $(ours "$1"); do sum=$((sum + $(uss_of "$p"))); done
  echo "$sum"
}
# PSS and USS in MiB of each process, by kind.
memory_parts() {
  local p
  for p in $(ours "$1"); do printf '%s %s/%s ' "$(kind "$p")" "$(mib "$(pss_of "$p")")" "$(mib "$(uss_of "$p")")"; done
}
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
pct() { awk -v d="$1" -v hz="$HZ" -v s="$SECONDS_IDLE" 'BEGIN { printf "%.2f", 100 * d / hz / s }'; }

# CPU over SECONDS_IDLE of all processes below $1, of the desktop's processes given as NAME=PID
# (the tray host) and of the X server: "whole" is what the program costs the desktop.
measure() {
  local root=$1 what=$2 p k
  shift 2
  declare -A t0 t1 by
  local -a extra=("$@" "X=$XVFB")
  local e0=() e1=() i
  for p in $(ours "$root"); do t0[$p]=$(ticks_of "$p"); done
  for ((i = 0; i < ${#extra[@]}; i++)); do e0[i]=$(ticks_of "${extra[i]#*=}"); done
  sleep "$SECONDS_IDLE"
  for p in $(ours "$root"); do t1[$p]=$(ticks_of "$p"); done
  for ((i = 0; i < ${#extra[@]}; i++)); do e1[i]=$(ticks_of "${extra[i]#*=}"); done
  local total=0 parts="" desktop=""
  for p in "${!t1[@]}"; do
    local d=$((t1[$p] - ${t0[$p]:-${t1[$p]}}))
    total=$((total + d))
    k=$(kind "$p")
    by[$k]=$((${by[$k]:-0} + d))
  done
  for k in "${!by[@]}"; do parts+=" $k $(pct "${by[$k]}")"; done
  CPU=$(pct "$total")
  local whole=$total
  for ((i = 0; i < ${#extra[@]}; i++)); do
    local d=$((e1[i] - e0[i]))
    whole=$((whole + d))
    desktop+=" ${extra[i]%%=*} $(pct "$d")"
    [[ ${extra[i]%%=*} == X ]] || HOST_CPU=$(pct "$d")
  done
  WHOLE=$(pct "$whole")
  local pss
  pss=$(pss_kib "$root")
  PSS=$(mib "$pss")
  USS=$(mib "$(uss_kib "$root")")
  DIRTY=$(mib "$(dirty_kib "$root")")
  printf '%-12s whole %6s%% of one core = program %s%% (%s) +%s\n' "$what" "$WHOLE" "$CPU" "${parts# }" "$desktop"
  printf '%-12s PSS %s MiB, USS %s MiB, private dirty %s MiB (PSS/USS: %s)\n' "" "$PSS" "$USS" \
    "$(mib "$(dirty_kib "$root")")" "$(memory_parts "$root")"
}
# CPU of one process alone over SECONDS_IDLE.
cpu_of() {
  local a
  a=$(ticks_of "$1")
  sleep "$SECONDS_IDLE"
  pct $(($(ticks_of "$1") - a))
}

((SNI_ONLY)) || echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); ${SECONDS_IDLE}s per figure"

# 1. The floors: the sprite stepped by CSS steps(), and by a script timer moving the sheet; then the
# timer floor also mirroring the sprite into a tray icon under trayer (--tray), as the program does.
start_floor() {  # name [idle_floor options]
  program_env "$TMP/$1"
  env -u LANG "${PROGRAM_ENV[@]}" "$BUILD/bench/idle_floor" "${@:2}" "web/public/skins/$SKIN" 64x70 >"$TMP/$1.log" 2>&1 &
  FLOOR=$!
  STARTED+=("$FLOOR")
  sleep 10
  painted idle_floor
}
run_floor() {  # name [--timer]
  start_display
  start_floor "$@"
  measure "$FLOOR" "$1"
  stop_all
}
run_tray_floor() {  # name
  start_display
  trayer --edge top --align right --widthtype request --height 22 >/dev/null 2>&1 &
  STARTED+=($!)
  local host=$!
  sleep 1
  start_floor "$1" --timer --tray
  measure "$FLOOR" "$1" "trayer=$host"
  stop_all
}
if ((!SNI_ONLY)); then
  run_floor "floor css"
  FLOOR_CPU=$WHOLE
  FLOOR_PSS=$PSS
  FLOOR_USS=$USS
  FLOOR_DIRTY=$DIRTY
  run_floor "floor timer" --timer
  TIMER_CPU=$WHOLE
  TIMER_PSS=$PSS
  TIMER_USS=$USS
  TIMER_DIRTY=$DIRTY
  run_tray_floor "floor tray"
  TRAY_FLOOR_CPU=$WHOLE
fi

# 2. The program. A first start on fresh folders only clicks through the first-run wizard; the
# settings it wrote make the measured start show the pet straight away.
# The program's folders; the StatusNotifier run reuses the ones the first start set up.
STATE=${IDLE_FOOTPRINT_STATE:-$TMP}
start_program() {  # [PORT]
  program_env "$STATE" "$@"
  env -u LANG "${PROGRAM_ENV[@]}" ${SLEEPY_MS:+KESTRO_SLEEPY_AFTER_MS=$SLEEPY_MS} "$BUILD/kestro" >>"$STATE/kestro.log" 2>&1 &
  PROGRAM=$!
  STARTED+=("$PROGRAM")
}
# Opens the tray menu and picks an entry with the given keys: Down Down hides the pet, Up quits.
tray_menu() {
  local panel X Y WIDTH HEIGHT SCREEN WINDOW
  panel=$(xdotool search --classname '^panel$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 1
  xdotool key "$@" Return
}
# The pet window's map state on the X server: IsViewable or IsUnMapped.
pet_state() {
  local w
  for w in $(xdotool search --classname '^kestro$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    [[ $(xdotool getwindowname "$w") == 岚豆 ]] && ((WIDTH < 300)) || continue
    xwininfo -id "$w" | awk '/Map State:/ {print $3}'
    return
  done
  echo missing
}
wait_shown() {
  for _ in $(seq 1 120); do
    [[ $(pet_state) == IsViewable ]] && break
    sleep 0.5
  done
  [[ $(pet_state) == IsViewable ]] || { echo "idle_footprint: the pet did not show" >&2; exit 1; }
}

# 4. Over a StatusNotifier tray (run by the outer bench inside its own session bus): the host's
# CPU alone, then beside the program with the pet showing, and the icon updates it was sent.
if ((SNI_ONLY)); then
  start_display
  gtk-sni-tray-standalone --watcher --top --end --size 22 >/dev/null 2>&1 &
  HOST=$!
  STARTED+=("$HOST")
  sleep 3
  HOST_ALONE=$(cpu_of "$HOST")
  start_floor "floor tray SNI" --timer --tray
  measure "$FLOOR" "floor tray" "tray host=$HOST"
  SNI_FLOOR=$WHOLE
  kill "$FLOOR"
  wait "$FLOOR" 2>/dev/null || true
  start_program
  wait_shown
  sleep 10
  dbus-monitor "type='signal',interface='org.kde.StatusNotifierItem',member='NewIcon'" >"$TMP/signals" 2>/dev/null &
  STARTED+=($!)
  sleep 1
  measure "$PROGRAM" "pet showing" "tray host=$HOST"
  SIGNALS=$(grep -c 'member=NewIcon' "$TMP/signals" || true)
  echo "  StatusNotifier: host alone $HOST_ALONE%, beside the program $HOST_CPU%; $SIGNALS NewIcon signals in ${SECONDS_IDLE}s"
  printf 'SNI_CPU=%s\nSNI_HOST=%s\nSNI_HOST_ALONE=%s\nSNI_SIGNALS=%s\nSNI_FLOOR=%s\n' "$WHOLE" "$HOST_CPU" "$HOST_ALONE" "$SIGNALS" "$SNI_FLOOR" >"$IDLE_FOOTPRINT_RESULT"
  exit 0
fi

start_display
trayer --edge top --align right --widthtype request --height 22 >/dev/null 2>&1 &
TRAYER=$!
STARTED+=("$TRAYER")
sleep 1
PORT=$(free_port)
start_program "$PORT"
for _ in $(seq 1 120); do
  [[ $(cdp labels 2>/dev/null) == "pet social tasks" ]] && break
  sleep 0.5
done
sleep 3
cdp eval social "document.querySelector('[data-action=continue]').click();
  await new Promise((r) => setTimeout(r, 300));
  document.querySelector('[data-action=finish]').click(); 'done'" >/dev/null
# The engine writes local storage a few seconds after a change.
sleep 8
tray_menu Up
for _ in $(seq 1 40); do kill -0 "$PROGRAM" 2>/dev/null || break; sleep 0.25; done
kill -0 "$PROGRAM" 2>/dev/null && { echo "idle_footprint: Quit in the tray menu did not end the program" >&2; exit 1; }

# Asleep well after the figure of the pet awake: the mood is judged every 10 s from the page's start.
SLEEPY_S=$((SECONDS_IDLE + 40))
SLEEPY_MS=$((SLEEPY_S * 1000))
if ((INSPECT)); then
  PORT=$(free_port)
  start_program "$PORT"
else
  start_program
fi
SLEEPY_MS=
STARTED_AT=$(date +%s)
at_second() { sleep $((STARTED_AT + $1 - $(date +%s) > 0 ? STARTED_AT + $1 - $(date +%s) : 0)); }
wait_shown
sleep 10
painted kestro
AWAKE_MEAN=$MEAN
measure "$PROGRAM" "pet showing" "trayer=$TRAYER"
SHOWN_CPU=$WHOLE
SHOWN_PSS=$PSS
SHOWN_USS=$USS
SHOWN_DIRTY=$DIRTY
heaps=""
((INSPECT)) && heaps=", page heaps: pet $(cdp heap pet), social $(cdp heap social), tasks $(cdp heap tasks)"
echo "  pet window: $(xwininfo -root -tree | grep -m1 '("kestro"' | grep -oE ' [0-9]+x[0-9]+[+-]' | tr -d ' +-')$heaps"
dom() { ((INSPECT)) && echo ", pet $(cdp dom pet)"; true; }

# The pet asleep, as an idle pet is most of the day: after the mood tick that follows the wait, and
# the fade into the sleepy look.
at_second $((SLEEPY_S + 10 + 10))
painted kestro
ASLEEP_MEAN=$MEAN
awk -v a="$ASLEEP_MEAN" -v b="$AWAKE_MEAN" 'BEGIN { exit !(a < 0.9 * b) }' ||
  { echo "idle_footprint: the pet did not fall asleep (window mean $ASLEEP_MEAN, awake $AWAKE_MEAN)" >&2; exit 1; }
measure "$PROGRAM" "pet asleep" "trayer=$TRAYER"
ASLEEP_CPU=$WHOLE
ASLEEP_USS=$USS
ASLEEP_DIRTY=$DIRTY
((INSPECT)) && heaps=", page heaps: pet $(cdp heap pet), social $(cdp heap social), tasks $(cdp heap tasks)"
echo "  window mean brightness: awake $AWAKE_MEAN, asleep $ASLEEP_MEAN$heaps"

# 3. The pet hidden from the tray menu.
for attempt in 1 2 3; do
  tray_menu Down Down
  sleep 2
  [[ $(pet_state) == IsUnMapped ]] && break
  # A menu that opened late or not at all: close whatever is open and try again.
  xdotool key Escape
  sleep 1
  if ((attempt == 3)); then
    mkdir -p build && import -window root build/idle-footprint-hide.png
    echo "idle_footprint: the pet did not hide (screen in build/idle-footprint-hide.png)" >&2
    exit 1
  fi
done
sleep 5
measure "$PROGRAM" "pet hidden" "trayer=$TRAYER"
HIDDEN_CPU=$WHOLE
HIDDEN_USS=$USS
HIDDEN_DIRTY=$DIRTY
((INSPECT)) && echo "  page heaps hidden: pet $(cdp heap pet), social $(cdp heap social), tasks $(cdp heap tasks)$(dom)"

# 5. The soak: the pet showing again while an agent works, its session log appended every few seconds.
if ((SOAK_TO > 0)); then
  tray_menu Down
  wait_shown
  LOG=$STATE/home/.claude/projects/soak/session.jsonl
  mkdir -p "$(dirname "$LOG")"
  (
    n=0
    while :; do
      n=$((n + 1))
      now=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
      if ((n % 3 == 0)); then
        printf '{"type":"tool_use","timestamp":"%s","message":{"role":"assistant","toolName":"Edit","text":"Editing step %d"}}\n' "$now" "$n"
      else
        printf '{"type":"assistant","timestamp":"%s","message":{"role":"assistant","text":"Working on step %d"}}\n' "$now" "$n"
      fi >>"$LOG"
      sleep 3
    done
  ) &
  STARTED+=($!)
  SOAK_AT=$(date +%s)
  at_soak_minute() { sleep $((SOAK_AT + 60 * $1 - $(date +%s) > 0 ? SOAK_AT + 60 * $1 - $(date +%s) : 0)); }
  sample() { echo "  soak minute $1: PSS $(mib "$(pss_kib "$PROGRAM")") MiB, private dirty $(mib "$(dirty_kib "$PROGRAM")") MiB, USS $(mib "$(uss_kib "$PROGRAM")") MiB ($(memory_parts "$PROGRAM"))$(dom)"; }
  at_soak_minute 1
  SOAK_START=$(pss_kib "$PROGRAM")
  SOAK_START_USS=$(uss_kib "$PROGRAM")
  SOAK_START_DIRTY=$(dirty_kib "$PROGRAM")
  sample 1
  for ((m = 5; m <= SOAK_TO; m += 5)); do
    at_soak_minute "$m"
    sample "$m"
  done
  if ((SOAK_TO % 5 != 0 && SOAK_TO > 1)); then
    at_soak_minute "$SOAK_TO"
    sample "$SOAK_TO"
  fi
  echo "  soak: $(wc -l <"$LOG") lines appended to the session log"
  now=$(pss_kib "$PROGRAM")
  # PSS also moves when other processes start or stop sharing the same libraries; USS does not.
  GROWTH=$(awk -v a="$SOAK_START" -v b="$now" 'BEGIN { printf "%.1f", 100 * (b - a) / a }')
  USS_GROWTH=$(awk -v a="$SOAK_START_USS" -v b="$(uss_kib "$PROGRAM")" 'BEGIN { printf "%.1f", 100 * (b - a) / a }')
  DIRTY_GROWTH=$(awk -v a="$SOAK_START_DIRTY" -v b="$(dirty_kib "$PROGRAM")" 'BEGIN { printf "%.1f", 100 * (b - a) / a }')
fi
stop_all

# 4. The StatusNotifier run, on a session bus of its own.
SNI_CPU=n/a SNI_HOST=n/a SNI_HOST_ALONE=0 SNI_SIGNALS=n/a SNI_FLOOR=n/a
if command -v gtk-sni-tray-standalone >/dev/null && command -v dbus-run-session >/dev/null; then
  # No accessibility bus for the host, and none of the session bus's own chatter.
  IDLE_FOOTPRINT_STATE=$TMP IDLE_FOOTPRINT_RESULT=$TMP/sni.result NO_AT_BRIDGE=1 \
    dbus-run-session -- "$SELF" --sni-only --seconds "$SECONDS_IDLE" --skin "$SKIN" "$BUILD" 2> >(grep -v '^dbus-daemon' >&2) || true
  # shellcheck disable=SC1091
  [[ -s $TMP/sni.result ]] && . "$TMP/sni.result"
else
  echo "idle_footprint: gtk-sni-tray-standalone or dbus-run-session is missing; no StatusNotifier figures" >&2
fi

echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "n/a" && b > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() { awk -v v="$1" -v lim="$2" 'BEGIN { print (v != "n/a" && v <= lim) ? "ok" : "OVER" }'; }
# Every CPU figure is the whole desktop's: the program, the tray host and the X server.
echo "floors: css $FLOOR_CPU%, timer $TIMER_CPU%, timer with the tray icon $TRAY_FLOOR_CPU% (XEmbed), $SNI_FLOOR% (StatusNotifier)"
for row in "pet showing:$SHOWN_CPU" "pet asleep:$ASLEEP_CPU" "pet hidden:$HIDDEN_CPU" "showing, SNI:$SNI_CPU"; do
  printf '%-13s %6s%%  / css floor %s, / timer floor %s\n' "${row%%:*}" "${row#*:}" "$(ratio "${row#*:}" "$FLOOR_CPU")" "$(ratio "${row#*:}" "$TIMER_CPU")"
done
r1=$(ratio "$SHOWN_CPU" "$TIMER_CPU")
r3=$(ratio "$ASLEEP_CPU" "$TIMER_CPU")
r4=$(ratio "$SNI_CPU" "$TIMER_CPU")
r2=$(ratio "$HIDDEN_CPU" "$FLOOR_CPU")
extra=$(awk -v a="$SNI_HOST" -v b="$SNI_HOST_ALONE" 'BEGIN { if (a == "n/a") print a; else printf "%.2f", a - b }')
echo "goal pet showing / timer floor: $r1 (<= 1.0: $(verdict "$r1" 1.0))"
echo "goal pet asleep / timer floor:  $r3 (<= 1.0: $(verdict "$r3" 1.0))"
echo "goal SNI showing / timer floor: $r4 (<= 1.0: $(verdict "$r4" 1.0))"
echo "goal pet hidden / css floor:    $r2 (<= 0.1: $(verdict "$r2" 0.1))"
# The floor for what the program must draw: the sprite in its window and mirrored in the tray.
echo "showing / tray floor: $(ratio "$SHOWN_CPU" "$TRAY_FLOOR_CPU") (XEmbed), $(ratio "$SNI_CPU" "$SNI_FLOOR") (StatusNotifier)"
# What the program costs with nothing drawn (its monitor, the updates its pages take, the tray's frames)
# is in every figure; less that, what drawing the pet costs beside the floor, which draws and does nothing else.
drawing() { awk -v a="$1" -v h="$HIDDEN_CPU" -v f="$TIMER_CPU" 'BEGIN { if (a != "n/a" && f > 0) printf "%.2f", (a - h) / f; else print "n/a" }'; }
echo "less the hidden cost, / timer floor: showing $(drawing "$SHOWN_CPU"), asleep $(drawing "$ASLEEP_CPU"), SNI $(drawing "$SNI_CPU")"
echo "goal StatusNotifier host extra: $extra% ($SNI_SIGNALS NewIcon in ${SECONDS_IDLE}s; <= 1: $(verdict "$extra" 1))"
over=$(awk -v a="$SHOWN_USS" -v b="$TIMER_USS" 'BEGIN { print a - b }')
echo "goal USS over the bare window:  $over MiB (showing $SHOWN_USS, asleep $ASLEEP_USS, hidden $HIDDEN_USS; timer floor $TIMER_USS, css floor $FLOOR_USS; <= 20: $(verdict "$over" 20))"
# USS counts a library's pages only while no other process maps them: with other engine programs
# running on the machine it falls for both, unevenly. Private dirty memory does not depend on them.
over=$(awk -v a="$SHOWN_DIRTY" -v b="$TIMER_DIRTY" 'BEGIN { print a - b }')
echo "private dirty over the window:  $over MiB (showing $SHOWN_DIRTY, asleep $ASLEEP_DIRTY, hidden $HIDDEN_DIRTY; timer floor $TIMER_DIRTY, css floor $FLOOR_DIRTY)"
echo "goal PSS pet showing:           $SHOWN_PSS MiB (<= 150: $(verdict "$SHOWN_PSS" 150)); floors css $FLOOR_PSS, timer $TIMER_PSS"
if ((SOAK_TO > 0)); then
  echo "soak with an agent working, PSS growth minute 1 to $SOAK_TO: $GROWTH% (goal <= 5: $(verdict "$GROWTH" 5)); USS $USS_GROWTH%, private dirty $DIRTY_GROWTH%"
fi

#!/usr/bin/env bash
# The real velmira program on a virtual X display: sixteen simulated disks, Start pressed
# with a synthetic mouse click, every verdict awaited, a screenshot saved, then Ctrl+Q
# pressed as a system-wide key (the window does not have to hold the focus) ends it.
# Usage: xvfb_station_test.sh VELMIRA SCREEN_GRAB SCREENSHOT_DIR
set -euo pipefail
velmira=$1 grab=$2 shots=$3
slow=${VELMIRA_E2E_SLOWDOWN:-1}
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it); the window test needs a virtual X display"
    exit 77
  fi
done
work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- velmira output:"; cat "$work/out.log" 2>/dev/null || true; exit 1; }
# Seconds of real time, scaled for slow (sanitizer) builds.
deadline() { echo $((SECONDS + $1 * slow)); }

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1400x820x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
until="$(deadline 10)"
while [ ! -s "$work/display" ]; do
  [ $SECONDS -lt "$until" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
# In AddressSanitizer builds: leaks of the desktop's libraries are not the station's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
export QT_QPA_PLATFORM=xcb

# Station time 10 times real time (slower in sanitizer builds): a busy machine still leaves
# the station's waits (a disk back from its restart) their margin.
"$velmira" --simulate 16 --workdir "$work/station" --set FlashTypeIndex=0 --set SortingMethodIndex=0 \
  --clock-scale $((10 / slow > 0 ? 10 / slow : 1)) --print-layout >"$work/out.log" 2>&1 &
app_pid=$!
until="$(deadline 20)"
while ! grep -q '^widget start ' "$work/out.log"; do
  kill -0 "$app_pid" 2>/dev/null || fail "velmira ended before its window was shown"
  [ $SECONDS -lt "$until" ] || fail "the window was not shown"
  sleep 0.1
done
read -r _ _ x y w h < <(grep '^widget start ' "$work/out.log" | head -n1)
# Start is enabled once the start-up scan has looked at every disk.
until="$(deadline 30)"
while ! grep -q '^station ready: 16 disks' "$work/out.log"; do
  [ $SECONDS -lt "$until" ] || fail "the station did not get ready with 16 disks"
  sleep 0.1
done
sleep 0.3
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1

until="$(deadline 60)"
while [ "$(grep -c '^slot [0-9]*: ' "$work/out.log")" -lt 16 ]; do
  kill -0 "$app_pid" 2>/dev/null || fail "velmira ended during the production"
  [ $SECONDS -lt "$until" ] || fail "not every slot had its verdict after 60 s"
  sleep 0.2
done
sleep 0.5  # the last repaint
mkdir -p "$shots"
read -r _ _ wx wy ww wh < <(grep '^widget window ' "$work/out.log" | head -n1)
"$grab" "$shots/xvfb-16-verdicts.png" "$wx" "$wy" "$ww" "$wh" || fail "no screenshot"
[ -s "$shots/xvfb-16-verdicts.png" ] || fail "the screenshot is empty"
passed=$(grep -c '^slot [0-9]*: .*Complete' "$work/out.log" || true)
[ "$passed" -eq 16 ] || fail "$passed of 16 slots passed"

# Ctrl+Q with the pointer on the desktop outside the window: the system-wide key quits.
xdotool mousemove 1390 810 key ctrl+q
until="$(deadline 10)"
while kill -0 "$app_pid" 2>/dev/null; do
  [ $SECONDS -lt "$until" ] || fail "Ctrl+Q did not end the program"
  sleep 0.1
done
wait "$app_pid" || fail "velmira exited with $?"
app_pid=""
echo "16 of 16 slots passed on the virtual display; screenshot $shots/xvfb-16-verdicts.png"

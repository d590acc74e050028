#!/bin/sh
# CPU cost of waiting: runs morlin with the SDL backend on a title that sits
# in WAIT_CLICK, for SECONDS (default 10), and prints the CPU time the process
# used as a share of one core. The goal is under 1%.
#
#   bench/idle_cpu.sh [BUILD_DIR] [SECONDS]
#
# Uses Xvfb when it is installed (a real X server, as players have), else
# SDL's dummy video driver.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
seconds=${2:-10}
morlin=$build/morlin
morlinc=$(find "$build" -type f -name morlinc -perm -u+x | head -n 1)
[ -x "$morlin" ] || { echo "idle_cpu: no morlin in $build" >&2; exit 2; }
[ -n "$morlinc" ] || { echo "idle_cpu: no morlinc in $build" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

title=$work/title
mkdir -p "$title" "$work/home"
printf 'TITLEBAR idle\r\n' > "$title/MORLIN.ENV"
cat > "$work/init.mrl" <<'EOF'
function $main() {
}
function $cb_init() {
}
EOF
cat > "$work/start.mrl" <<'EOF'
function $main() {
  while (1) {
    WAIT_CLICK;
  }
}
EOF
"$morlinc" -o "$title/init.hgo" "$work/init.mrl"
"$morlinc" -o "$title/start.hgo" "$work/start.mrl"

if command -v Xvfb >/dev/null 2>&1; then
  display=:$(( ($$ % 400) + 100 ))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  export DISPLAY=$display
  unset SDL_VIDEODRIVER || true
  driver="Xvfb $display"
else
  export SDL_VIDEODRIVER=dummy
  driver="SDL dummy video"
fi
export SDL_AUDIODRIVER=dummy HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data

"$morlin" "$title" >"$work/out.log" 2>&1 &
pid=$!
sleep 2   # start-up is not part of the measurement
# Until the title sets its message font the engine shows a modal box at
# start-up (SDL runs a helper dialog program for it): close it, so that the
# measurement sees the click wait, not the box.
for _ in 1 2 3; do
  for child in $(cat "/proc/$pid/task/$pid/children" 2>/dev/null); do kill -9 "$child" 2>/dev/null || true; done
  sleep 0.5
done
# CPU time of every thread in nanoseconds (schedstat), else utime + stime in clock ticks.
read_cpu() {
  if [ -r "/proc/$pid/task/$pid/schedstat" ]; then
    cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
  else
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.0f\n", ($14 + $15) * 1e9 / hz }' "/proc/$pid/stat"
  fi
}
# Times the main thread was scheduled (it should sleep until a message or 100 ms).
read_wakeups() { awk '{ print $3 }' "/proc/$pid/task/$pid/schedstat" 2>/dev/null || echo 0; }
c0=$(read_cpu)
w0=$(read_wakeups)
sleep "$seconds"
kill -0 "$pid" 2>/dev/null || { echo "idle_cpu: morlin ended early:" >&2; cat "$work/out.log" >&2; exit 1; }
c1=$(read_cpu)
w1=$(read_wakeups)
awk -v c0="$c0" -v c1="$c1" -v w="$((w1 - w0))" -v s="$seconds" -v drv="$driver" \
  'BEGIN { d = (c1 - c0) / 1e9; printf "idle_cpu: %.3f s of CPU over %d s in WAIT_CLICK = %.3f%% of one core; main thread woke %.0f times a second (%s)\n", d, s, 100 * d / s, w / s, drv }'

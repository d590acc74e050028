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
read_cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
c0=$(read_cpu)
sleep "$seconds"
kill -0 "$pid" 2>/dev/null || { echo "idle_cpu: morlin ended early:" >&2; cat "$work/out.log" >&2; exit 1; }
c1=$(read_cpu)
hz=$(getconf CLK_TCK)
awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$seconds" -v drv="$driver" \
  'BEGIN { printf "idle_cpu: %.2f s of CPU over %d s in WAIT_CLICK = %.2f%% of one core (%s)\n", d / hz, s, 100 * d / hz / s, drv }'

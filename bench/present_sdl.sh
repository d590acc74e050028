#!/bin/sh
# Runs the presentation bench on the SDL backend: on an Xvfb display when
# Xvfb is installed (a real X server, as players have), and on SDL's dummy
# video driver (software rendering, no display server).
#
#   bench/present_sdl.sh [BUILD_DIR] [bench options...]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
[ $# -gt 0 ] && shift
bench=$build/bench/bench_present
[ -x "$bench" ] || { echo "present_sdl: no $bench (configure with -DMORLIN_BENCH=ON)" >&2; exit 2; }

export SDL_AUDIODRIVER=dummy
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if command -v Xvfb >/dev/null 2>&1; then
  display=:$(( ($$ % 400) + 100 ))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  (unset SDL_VIDEODRIVER; DISPLAY=$display "$bench" --sdl "$@")
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
fi
SDL_VIDEODRIVER=dummy "$bench" --sdl "$@"

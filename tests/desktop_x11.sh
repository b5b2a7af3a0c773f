#!/bin/sh
# Runs the desktop checks of a test program on a headless X server with SDL's X11 driver. Exits 77
# (counted as skipped) when the machine has no Xvfb or no xwininfo. The 3D device's suites run
# on the machine's GL even where it rasterises in software.
# Usage: desktop_x11.sh <test program> <gtest filter> [screen, 1280x1024x24 by default]
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
command -v xwininfo >/dev/null 2>&1 || { echo "xwininfo is not installed: skipped"; exit 77; }
# The X client libraries SDL loads keep blocks to the end of the process; the engine's own
# leaks are checked where these suites also run, under the dummy driver.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
exec xvfb-run -a -s "-screen 0 ${3:-1280x1024x24}" \
  env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy QV_DESKTOP_X11_TEST=1 QV_ALLOW_SOFTWARE_GL=1 "$1" --gtest_filter="$2"

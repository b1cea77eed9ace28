#!/bin/sh
# Runs a command in a real window: on a private X server when xvfb-run can
# start one (1600x900, so that a 1280x720 window fits), else on Qt's
# offscreen platform.
if command -v xvfb-run >/dev/null 2>&1 && xvfb-run -a true >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1600x900x24" "$@"
fi
echo "no X server can start here: using the offscreen platform" >&2
QT_QPA_PLATFORM=offscreen exec "$@"

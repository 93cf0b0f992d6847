#!/bin/bash
# Runs inside an Xvfb display with no session bus of the test's making, so
# GLib starts one for the display and no panel there hosts indicators: the
# menu-bar item falls back to an X tray icon a moment after it is up. The
# program must still be running then and quit the normal way when asked.
# Usage: tray_fallback_session.sh CORVANE OUT_DIR
set -u
corvane=$1
out=$2
log=$CORVANE_DATA_DIR/logs/app.log

. "$(dirname "$0")/session_waits.sh"

"$corvane" --hidden >"$out/corvane.out" 2>&1 &
pid=$!
wait_for_log 'menu-bar item orvek-main is up' 600 || echo "the menu-bar item never came up" >>"$out/problems"
# The X tray icon takes over a few seconds after the item is up.
sleep 8
kill -0 "$pid" 2>/dev/null || echo "the program ended without being asked" >>"$out/problems"
kill "$pid" 2>/dev/null
wait "$pid"
echo $? >"$out/rc"
exit 0

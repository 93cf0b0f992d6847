#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: starts the real
# program hidden and keeps it running until the test writes OUT_DIR/stop,
# then quits it with SIGTERM and writes its exit status to OUT_DIR/exit.rc.
# Arguments after OUT_DIR go to the program after --hidden.
# Usage: sync_session.sh CORVANE OUT_DIR [ARGUMENT...]
set -u
corvane=$1
out=$2
shift 2

"$corvane" --hidden "$@" &
program=$!
while [ ! -e "$out/stop" ] && kill -0 "$program" 2>/dev/null; do sleep 0.2; done
kill -TERM "$program" 2>/dev/null
wait "$program"
echo $? >"$out/exit.rc"

#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: starts the real
# program hidden on a library that holds a ready hand-off job and waits until
# the hand-off executor's run of it has ended, then quits the program. What
# went wrong is listed in OUT_DIR/problems.
# Usage: agent_run_session.sh CORVANE OUT_DIR
set -u
corvane=$1
out=$2
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
. "$(dirname "$0")/session_children.sh"
. "$(dirname "$0")/session_waits.sh"

"$corvane" --hidden >"$out/first.out" 2>&1 &
program=$!
# The executor's start line, then its first tick, which runs at once.
wait_for_log 'agent CLIs: claude ' 600 "$program" || problem "the hand-off executor never started"
wait_for_log 'job [0-9A-Z]*: running Claude Code (claude-cli)' 150 || problem "the job was not run within one tick"
wait_for_log 'job [0-9A-Z]*: run ended ' 600 "$program" || problem "the run never ended"
kill -TERM "$program"
wait "$program"
echo $? >"$out/exit.rc"

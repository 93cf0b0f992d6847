#!/bin/bash
# Runs a command in an X display of its own. Xvfb takes a free display
# number itself (-displayfd) and says which once it is ready: a number
# picked beforehand, as xvfb-run -a does, can be picked by another run
# starting at the same moment, and one of the two then runs on the other's
# display or on none.
# Usage: with_display.sh SCREEN COMMAND... (SCREEN as WIDTHxHEIGHTxDEPTH)
set -u
screen=$1
shift
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 600); do
  [ -s "$number" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(head -1 "$number")
rm -f "$number"
if [ -z "$display" ]; then
  echo "Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=:$display

# The command runs in the background so that a signal (timeout's) reaches
# this script at once, which stops the command and the display with it.
"$@" &
command=$!
trap 'kill -TERM "$command" 2>/dev/null' TERM INT
wait "$command"
code=$?
kill -0 "$command" 2>/dev/null && wait "$command"
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $code

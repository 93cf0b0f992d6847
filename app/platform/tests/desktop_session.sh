#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: starts the real
# program, waits for its page, launches it a second time from another folder
# with a relative file path, takes a screenshot and stops the program.
# Usage: desktop_session.sh CORVANE OUT_DIR
set -u
corvane=$1
out=$2
log=$CORVANE_DATA_DIR/logs/app.log

wait_for_log() {  # pattern, tries of 100 ms
  for _ in $(seq 1 "$2"); do
    grep -q "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

"$corvane" >"$out/first.out" 2>&1 &
pid=$!
wait_for_log 'window: loaded app://localhost/index.html' 300 || echo "page never loaded" >>"$out/problems"

mkdir -p "$out/elsewhere"
echo "notes" >"$out/elsewhere/notes.txt"
(cd "$out/elsewhere" && "$corvane" --hidden notes.txt >"$out/second.out" 2>&1; echo $? >"$out/second.rc")
wait_for_log 'not imported' 100 || echo "second launch not handed over" >>"$out/problems"

# The page paints a moment after it loaded; a blank screen has a handful of
# colours, the page's text many more.
for _ in $(seq 1 100); do
  import -window root "$out/shot.png"
  identify -format '%k' "$out/shot.png" >"$out/colours"
  [ "$(cat "$out/colours")" -gt 20 ] && break
  sleep 0.1
done
kill "$pid"
wait "$pid"
exit 0

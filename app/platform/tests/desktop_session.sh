#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: starts the real
# program hidden with a recording named on its command line (in US Eastern
# time), waits for its page and the imported meeting, launches it a second
# time from another folder with a relative audio file path and a text file,
# takes a screenshot and stops the program.
# Usage: desktop_session.sh CORVANE OUT_DIR
set -u
corvane=$1
out=$2
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db

. "$(dirname "$0")/session_waits.sh"

mkdir -p "$out/in" "$out/elsewhere/notes"
named="$out/in/2024-03-05 14-30 Weekly_sync.m4a"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=2 -ar 16000 -ac 1 "$named"
sox -n -r 16000 -c 1 -b 16 "$out/elsewhere/notes/call.wav" synth 1 sine 440
echo "notes" >"$out/elsewhere/notes.txt"

TZ=EST5EDT,M3.2.0,M11.1.0 "$corvane" --hidden "$named" >"$out/first.out" 2>&1 &
pid=$!
wait_for_log 'window: loaded app://localhost/index.html' 300 || echo "page never loaded" >>"$out/problems"
wait_for_sql "SELECT started_at FROM meetings WHERE title = 'Weekly sync' AND source = 'import'" 300 ||
  echo "the named recording was not imported" >>"$out/problems"

(cd "$out/elsewhere" && "$corvane" --hidden notes/call.wav notes.txt >"$out/second.out" 2>&1; echo $? >"$out/second.rc")
wait_for_sql "SELECT id FROM meetings WHERE title = 'call'" 100 || echo "second launch not handed over" >>"$out/problems"
sqlite3 "$db" "SELECT title, started_at FROM meetings ORDER BY title" >"$out/meetings"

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

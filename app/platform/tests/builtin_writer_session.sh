#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: the real program
# with its window shown; the page points the built-in agent at fake-llm (a
# "compatible" source on loopback) and asks for the summary of a finished
# meeting, the hand-off executor runs the built-in writer, and the page reads
# the stored brief back (brief_page.txt). What went wrong is listed in
# OUT_DIR/problems.
# Usage: builtin_writer_session.sh CORVANE FAKE_LLM OUT_DIR MEETING_ID
# OUT_DIR/llm_script.json holds fake-llm's replies; its requests go to
# OUT_DIR/llm_requests.jsonl.
set -u
corvane=$1
fake_llm=$2
out=$3
meeting=$4
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
. "$(dirname "$0")/session_children.sh"
. "$(dirname "$0")/session_waits.sh"
. "$(dirname "$0")/session_page.sh"

"$fake_llm" --port-file "$out/llm.port" --script "$out/llm_script.json" --log "$out/llm_requests.jsonl" \
  2>"$out/fake_llm.err" &
children+=($!)
wait_until "[ -s '$out/llm.port' ]" 100 || problem "fake-llm never listened"
port=$(cat "$out/llm.port" 2>/dev/null)

start_console_shown

# Keys typed while a loaded machine is still settling the page can go
# astray: each command is typed again until its answer shows.
for _ in 1 2 3; do
  call_in_page set_ai_source "{\"source\": {\"provider\": \"compatible\", \"baseUrl\": \"http://127.0.0.1:$port\", \"model\": \"local-model\"}}"
  page_shows 20 '"provider": "compatible"' && break
done
grep -qF '"provider": "compatible"' "$out/page.txt" || problem "set_ai_source did not answer with the compatible source"
cp "$out/page.txt" "$out/source_page.txt"

for _ in 1 2 3; do
  call_in_page regenerate_summary "{\"meetingId\": \"$meeting\", \"templateId\": \"automatic\"}"
  wait_for_sql "SELECT id FROM handoff_jobs WHERE meeting_id = '$meeting'" 100 && break
done
wait_for_log 'job [0-9A-Z]*: run ended ' 1200 "$program" || problem "the built-in writer's run never ended"
wait_for_sql "SELECT id FROM handoff_jobs WHERE meeting_id = '$meeting' AND state = 'done'" 100 ||
  problem "the built-in agent's job did not end done"

for _ in 1 2 3; do
  call_in_page get_meeting_brief "{\"meetingId\": \"$meeting\"}"
  page_shows 20 '"meetingId": "'"$meeting"'"' 'Q3 planning' && break
done
grep -qF 'Q3 planning' "$out/page.txt" || problem "get_meeting_brief in the page shows no written brief"
cp "$out/page.txt" "$out/brief_page.txt"

kill -TERM "$program"
wait "$program"
echo $? >"$out/exit.rc"

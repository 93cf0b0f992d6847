#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: the real program
# keeps the notes folder named in brain.json while an agent adds a
# follow-up through corvane mcp and another program writes notes into a
# page. Leaves what it saw in OUT_DIR ("problems" lists what went wrong).
# Usage: notes_folder_session.sh CORVANE OUT_DIR BRAIN_FOLDER
set -u
corvane=$1
out=$2
brain=$3
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
. "$(dirname "$0")/session_children.sh"
. "$(dirname "$0")/session_waits.sh"

"$corvane" --hidden >"$out/first.out" 2>&1 &
program=$!
children+=($!)
wait_until "[ -f '$brain/.orvek/index.json' ]" 600 || problem "the notes folder never appeared"
(cd "$brain" && find . -type f | sort) >"$out/tree.txt"

page=$(find "$brain/Meetings" -maxdepth 2 -name '*.md' | head -1)
[ -n "$page" ] || problem "no meeting page"
# Another program (a notes application) appends the user's notes.
printf 'Ask Kim about the budget.\n' >>"$page"

meeting=$(sqlite3 "$db" "SELECT id FROM meetings LIMIT 1")
node "$(dirname "$0")/../../tests/mcp_client/add_follow_up_once.mjs" "$corvane" "$CORVANE_DATA_DIR" "$meeting" \
  'Send the <b>budget</b> sheet' >"$out/mcp.out" 2>&1 || problem "add_follow_ups through corvane mcp failed: $(cat "$out/mcp.out")"
# The reconciler's pause is 30 s; the follow-up is on the page within 35 s.
wait_until "grep -q 'budget&lt;/b&gt; sheet' '$brain/Tasks.md'" 350 || problem "the follow-up never reached Tasks.md"
wait_until "grep -q 'budget&lt;/b&gt; sheet' '$page'" 50 || problem "the follow-up never reached the meeting page"
cp "$brain/Tasks.md" "$out/Tasks.md"
cp "$page" "$out/meeting.md"

kill -TERM "$program"
wait "$program"
echo $? >"$out/exit.rc"
exit 0

#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: the real program
# listens always-on to the microphone of a private sound server while
# espeak-ng speech is played into it, and leaves what it saw in OUT_DIR
# ("problems" lists what went wrong; the test reads the library afterwards).
# Usage: always_on_session.sh CORVANE OUT_DIR ROAD
#   quit   6 s of speech, then the program quits: the quit closes the
#          conversation
#   crash  the program is killed (kill -9) while a conversation records and
#          started again, which keeps the conversation
set -u
corvane=$1
out=$2
road=$3
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
. "$(dirname "$0")/session_children.sh"
. "$(dirname "$0")/session_waits.sh"
. "$(dirname "$0")/session_sound.sh"

log_count() { grep -c -- "$1" "$log" 2>/dev/null; }
conversations() { sqlite3 "$db" "SELECT count(*) FROM meetings WHERE source = 'always_on' AND status = '$1'" 2>/dev/null; }

start_program() {
  local started
  started=$(log_count 'always-on: started')
  "$corvane" --hidden >>"$out/program.out" 2>&1 &
  program=$!
  wait_until "[ \$(log_count 'always-on: started') -gt ${started:-0} ]" 300 || problem "always-on never started"
}

# Speech that runs 6 s, made once.
speech() {
  [ -f "$out/talk.wav" ] && return 0
  espeak-ng -v en -s 150 -w "$out/talk.raw.wav" "We agreed to ship the new release on Friday, after the last \
review of the installer and the notes. Anna will write to the customers on Monday morning." &&
    sox -D "$out/talk.raw.wav" -r 48000 -c 1 -b 16 "$out/talk.wav" trim 0 6 pad 0.5 1 || problem "no speech made"
}

start_sound_server
speech
case $road in
  quit)
    start_program
    paplay -d micfeed "$out/talk.wav" || problem "the speech did not play"
    kill -TERM "$program"
    wait "$program"
    echo $? >"$out/exit.rc"
    ;;
  crash)
    start_program
    paplay -d micfeed "$out/talk.wav" &
    player=$!
    wait_until '[ "$(conversations recording)" = 1 ]' 100 || problem "no conversation began"
    sleep 2
    kill -9 "$program"
    wait "$program" 2>/dev/null
    wait "$player"
    start_program
    wait_for_log 'conversation(s) a crash left open were kept' 100 || problem "nothing was repaired"
    kill -TERM "$program"
    wait "$program"
    ;;
esac
exit 0

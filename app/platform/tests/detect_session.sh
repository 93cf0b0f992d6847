#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: the real program
# meets fake call programs (pacat copied under a meeting application's or a
# browser's name, recording from the microphone of a private sound server)
# and leaves what it saw in OUT_DIR ("problems" lists what went wrong; the
# test reads the library and the files afterwards).
# Usage: detect_session.sh CORVANE WINDOW_PROBE OUT_DIR ROAD
#   zoom      a fake zoom with the rule "always": its meeting records within
#             10 s and stops 30-33 s after zoom ended
#   firefox   a fake firefox: offered, asking, after 15 s (page.txt)
#   linux_apps  fake Linux clients of call applications, one after the
#             other, since calls are offered one at a time; each
#             offered under its application (page.txt)
#   meet      a fake chrome with a window "Meet - Weekly sync - Google
#             Chrome" of another program named chrome (page.txt)
#   calendar  a fake zoom during a calendar meeting that asks to record
#   gives_up  the sound server goes away: the watch is restarted three times
#             and then given up (restarts.txt holds the Unix times of the
#             stop and of each restart; page.txt the last status)
#   start     start hidden, wait until detection watches, quit
#   windows   on a 1280x800 screen: the record chord starts a recording
#             and the capsule shows (capsule.txt, its size and place); the
#             page opens the panel (panel.txt); the record chord stops and
#             starts again within the capsule's linger, which keeps the same
#             window (capsule_kept.txt); the mark chord marks the recording
#             (marks.txt, page.txt); with nothing recording it marks
#             nothing; a fake zoom is offered in the toast (toast.txt)
set -u
corvane=$1
window_probe=$2
out=$3
road=$4
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
. "$(dirname "$0")/session_children.sh"
. "$(dirname "$0")/session_waits.sh"
. "$(dirname "$0")/session_page.sh"

recording_meeting() { sqlite3 "$db" "SELECT source || '|' || title FROM meetings WHERE status = 'recording'" 2>/dev/null; }

# A private PulseAudio whose default source "mic" is the microphone.
. "$(dirname "$0")/session_sound.sh"

# Starts the program hidden and waits until this run's detection watches
# (an earlier run's log lines stay in the log).
start_program() {
  local watched
  watched=$(grep -c 'call detection: watching the microphone' "$log" 2>/dev/null)
  launch_hidden
  wait_until "[ \$(grep -c 'call detection: watching the microphone' '$log') -gt ${watched:-0} ]" 300 ||
    problem "call detection never watched"
}

# The window shown by a second launch, on the console (the program started
# after allow_console), so the page lists the events it got.
show_window() {
  wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
  "$corvane" >"$out/second.out" 2>&1 || problem "the second launch failed"
  window=$(xdotool search --sync --onlyvisible --name '^Orvek$' | head -1)
  [ -n "$window" ] || problem "the window never showed"
  open_console
}

# A copy (not a link: the sound server and /proc name the real file) of
# pacat under NAME, recording from the microphone until it is killed. Its
# start is noted before it starts: on a loaded machine the program can see
# the caller before a `date` run after it has, and a rule it times from
# then would seem to come early.
fake_caller() {  # name
  mkdir -p "$out/apps"
  cp /usr/bin/pacat "$out/apps/$1"
  date +%s.%N >"$out/caller_started.txt"
  "$out/apps/$1" --record -d mic >/dev/null 2>&1 &
  caller=$!
  children+=($caller)
}

quit_program() {
  kill -TERM "$program"
  wait "$program"
  echo $? >"$out/exit.rc"
}

# The visible windows titled Orvek other than the main one, as WxH+X+Y.
floating_windows() {
  for id in $(xdotool search --onlyvisible --name '^Orvek$' 2>/dev/null); do
    [ "$id" = "${window:-}" ] && continue
    xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
      /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print w "x" h "+" x "+" y}'
  done
}
# The window id of the floating window of the given geometry.
floating_id() {
  for id in $(xdotool search --onlyvisible --name '^Orvek$' 2>/dev/null); do
    [ "$id" = "${window:-}" ] && continue
    xwininfo -id "$id" | grep -q "geometry $1" && echo "$id"
  done
}
mark_count() { sqlite3 "$db" "SELECT count(*) FROM meeting_marks" 2>/dev/null; }
recording_id() { sqlite3 "$db" "SELECT id FROM meetings WHERE status = 'recording'" 2>/dev/null; }
# The Unix time (seconds) of a log line's stamp.
stamp_of() { date -d "$(cut -d' ' -f1 <<<"$1")" +%s.%N; }

start_sound_server
sound_server=${children[0]}
case $road in
  zoom)
    start_program
    fake_caller zoom
    wait_until '[ -n "$(recording_meeting)" ]' 100 || problem "no meeting recorded within 10 s"
    recording_meeting >"$out/meeting.txt"
    kill "$caller"
    ended=$(date +%s.%N)
    wait_until '[ -z "$(recording_meeting)" ]' 400 || problem "the meeting still records 40 s after zoom ended"
    echo "$(date +%s.%N) - $ended" | bc >"$out/stopped_after.txt"
    wait_for_log 'Meeting ended, recording saved' 50 || problem "no notice that the meeting ended"
    quit_program
    ;;
  firefox)
    allow_console
    start_program
    show_window
    fake_caller firefox
    page_shows 60 '"appId":"firefox"' || problem "firefox was never offered"
    date +%s.%N >"$out/offered_at.txt"
    quit_program
    ;;
  linux_apps)
    allow_console
    start_program
    show_window
    for client in teams-for-linux:teams teams:teams_classic CiscoCollabHost:webex skypeforlinux:skype; do
      fake_caller "${client%%:*}"
      # The offer of the client before ends 30-33 s after it left, and only
      # then is the next one offered.
      page_shows 90 "\"appId\":\"${client##*:}\"" || problem "${client%%:*} was never offered as ${client##*:}"
      kill "$caller"
    done
    quit_program
    ;;
  meet)
    allow_console
    start_program
    show_window
    mkdir -p "$out/browser"
    cp "$window_probe" "$out/browser/chrome"
    "$out/browser/chrome" "Meet - Weekly sync - Google Chrome" >"$out/window.out" 2>&1 &
    children+=($!)
    wait_until "grep -q shown '$out/window.out'" 50 || problem "the meeting window never showed"
    fake_caller chrome
    page_shows 30 '"title":"Weekly sync"' || problem "the meeting in chrome was never offered"
    date +%s.%N >"$out/offered_at.txt"
    quit_program
    ;;
  calendar)
    start_program
    fake_caller zoom
    wait_until '[ -n "$(recording_meeting)" ]' 150 || problem "the calendar meeting was not recorded"
    recording_meeting >"$out/meeting.txt"
    kill "$caller"
    quit_program
    ;;
  gives_up)
    allow_console
    start_program
    show_window
    kill "$sound_server"
    wait "$sound_server" 2>/dev/null
    wait_for_log 'microphone watcher keeps stopping; gave up' 600 "$program" || problem "the watch was never given up"
    grep -E 'mic watcher: .*failed|the microphone watcher stopped; starting it again' "$log" | while read -r line; do
      stamp_of "$line"
    done >"$out/restarts.txt"
    page_shows 20 '"watchError":"Call detection stopped. Restart the app."}' || problem "the page never heard why"
    quit_program
    ;;
  start)
    start_program
    quit_program
    ;;
  windows)
    allow_console
    start_program
    show_window
    # The capsule stands in for the window while another program has the
    # keyboard, as it has when a person records a call from elsewhere.
    xmessage -title 'Another program' 'Another program' &
    children+=($!)
    other=$(xdotool search --sync --onlyvisible --name '^Another program$' | head -1)
    xdotool windowfocus --sync "$other" || problem "another program never had the keyboard"
    xdotool key super+alt+shift+r
    wait_until '[ -n "$(recording_id)" ]' 100 || problem "the record chord started nothing"
    wait_until 'floating_windows | grep -q "^340x64+"' 100 || problem "the capsule never showed"
    floating_windows >"$out/capsule.txt"
    xdotool key ctrl+alt+shift+m
    wait_until '[ "$(mark_count)" = 1 ]' 100 || problem "the mark chord marked nothing"
    page_command capsule_panel '{"open":true}' >/dev/null
    wait_until 'floating_windows | grep -q "^380x620+"' 100 || problem "the panel never opened"
    floating_windows >"$out/panel.txt"
    # Stopped and started again at once: the capsule lingers and stays. The
    # capsule goes unwanted after the stop chord and is wanted again before
    # the new recording shows in the library, so a restart seen within a
    # second certainly came inside the linger; a loaded machine may take
    # longer, and then the round is tried again.
    echo slow >"$out/capsule_kept.txt"
    for _ in 1 2 3 4; do
      capsule=$(floating_id 380x620)
      [ -n "$capsule" ] || capsule=$(floating_id 340x64)
      before=$(date +%s.%N)
      xdotool key super+alt+shift+r
      wait_until '[ -z "$(recording_id)" ]' 100 || problem "the record chord did not stop"
      xdotool key super+alt+shift+r
      wait_until '[ -n "$(recording_id)" ]' 100 || problem "the record chord did not start again"
      quick=$(awk -v from="$before" -v to="$(date +%s.%N)" 'BEGIN { print (to - from < 1.0) }')
      echo "restart after $(awk -v from="$before" -v to="$(date +%s.%N)" 'BEGIN { print to - from }') s" >>"$out/restarts.txt"
      sleep 2
      if [ -n "$capsule" ] && xwininfo -id "$capsule" >/dev/null 2>&1 && ! grep -q 'capsule: cannot close' "$log"; then
        echo yes >"$out/capsule_kept.txt"
        break
      fi
      if [ "$quick" = 1 ]; then
        echo no >"$out/capsule_kept.txt"
        break
      fi
      wait_until 'floating_windows | grep -q "^340x64+\|^380x620+"' 100 || problem "the capsule never came back"
    done
    xdotool key super+alt+shift+r
    wait_until '[ -z "$(recording_id)" ]' 100 || problem "the record chord did not stop at the end"
    mark_count >"$out/marks.txt"
    xdotool key ctrl+alt+shift+m
    wait_for_log 'Ctrl+Alt+Shift+M with nothing recording' 50 || problem "the idle mark chord was not logged"
    fake_caller zoom
    wait_until 'floating_windows | grep -q "^380x140+"' 150 || problem "the toast never showed"
    floating_windows | grep "^380x140+" >"$out/toast.txt"
    page_shows 10 'detect://marked' || problem "the page never heard of the mark"
    mark_count >"$out/marks_after.txt"
    quit_program
    ;;
esac
exit 0

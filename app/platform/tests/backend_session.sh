#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: drives the real
# program through one road of its back end and leaves what it saw in OUT_DIR
# ("problems" lists what went wrong; the test reads the library afterwards).
# Usage: backend_session.sh CORVANE OUT_DIR ROAD
#   resume   start hidden on a library with unfinished meetings and wait until
#            they were resumed
#   record   a second launch shows the window; start_recording and
#            stop_recording called from the page while a private sound
#            server plays speech; wait until the meeting is transcribed
#   sigterm  record, then SIGTERM twice while the end is being written
#   sleep    record, then logind (a mock on a private system bus) announces
#            sleep and wake
#   refused  start on a library the program cannot use; keep a screenshot of
#            the window that says why, ask it to try again (attempts counts
#            the starts: a window without Try again leaves it at 1), then
#            close it
#   readonly the same with the library folder mounted read-only
#   disk_full start on the library copied to a 2 MB tmpfs of its own that a
#            file fills; once the window says why, the file goes and Try
#            again starts the program, which then quits on SIGTERM
#   private  start and quit under umask 022 on a new library
#   inspector_env start without automation but with the web engine's
#            inspector variables set; once the page loaded, neither inspector
#            port may answer (inspector.txt lists what listened)
#   in_use   while one program runs, start a second one in another session
#            bus on the same library; it must say the library is in use
#   hotkey   Super+Alt+Shift+R through XTest starts a recording and stops it,
#            with the menu-bar item saying so; after processing, a third
#            press records again and Ctrl+Q on the window quits
#   tray_quit "Start recording" and then "Quit" picked in the menu-bar
#            item's menu, as a panel asks it over the session bus
#   hotkey_taken another program (a first Orvek in a session bus and library
#            of its own) holds the chord; the page lists the start-up warnings
#   restart  start, wait for the speaker tidy-up, quit; start and quit again
#   pickers  pick_audio_file and pick_audio_files typed into the page, each
#            panel closed with Escape; what the page shows after each goes to
#            pick_audio_file.txt and pick_audio_files.txt
#   import_dir start hidden with --import-dir on a folder of two notes and
#            wait for the summary; start again with it (nothing new); while
#            that runs, a second launch names a file instead of a folder, and
#            one more also asks to toggle dictation (which imports nothing)
#   handoff  start hidden on a library with an unfinished meeting and wait
#            until its hand-off job is filed
#   mcp_summary an agent writes the summary of the library's one meeting
#            through corvane mcp while the window shows; the page must list
#            meeting://updated for it (page.txt)
#   setting_request an agent asks for the midnight theme through corvane mcp
#            while the window shows; the change poller's worker applies it to
#            settings.json and the page lists settings://applied (page.txt)
#   sync_request an agent turns syncing dictation history and voiceprints off
#            through corvane mcp, which the worker applies to the sync
#            selection; turning voiceprints on again waits for the person,
#            who approves it in the page (mcp.out, voiceprints.out)
set -u
corvane=$1
out=$2
road=$3
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
. "$(dirname "$0")/session_children.sh"

. "$(dirname "$0")/session_waits.sh"
. "$(dirname "$0")/session_page.sh"

# A private PulseAudio whose default source "mic" is the microphone.
. "$(dirname "$0")/session_sound.sh"

speech() {  # name voice text: a 48 kHz WAV of the text between short pauses
  espeak-ng -v "$2" -s 150 -w "$out/$1.raw.wav" "$3" &&
    sox -D "$out/$1.raw.wav" -r 48000 "$out/$1.wav" pad 0.5 0.5 || problem "cannot make speech $1"
}

# Records until both voices have been played into it.
start_recording() {
  page_command start_recording >/dev/null
  wait_for_sql "SELECT id FROM meetings WHERE status = 'recording'" 100 || problem "start_recording from the page started nothing"
  speech you en-us "The quick brown fox jumps over the lazy dog."
  speech others en+f3 "Hello there, this is the second speaker talking about the weather."
  local players=()
  paplay -d micfeed "$out/you.wav" &
  players+=($!)
  paplay -d sys "$out/others.wav" &
  players+=($!)
  children+=("${players[@]}")
  wait "${players[@]}"
}

wait_until_transcribed() {
  wait_for_sql "SELECT id FROM meetings WHERE status IN ('ready', 'failed')" 1800 "$program" ||
    problem "the meeting was not transcribed in time"
}

quit_program() {
  kill -TERM "$program"
  wait "$program"
  echo $? >"$out/exit.rc"
}

# The menu-bar item as a panel sees it, over the session bus: its label and
# its menu (item ids with their labels), and a click on an entry.
tray_item=/org/ayatana/NotificationItem/orvek_main
tray_label() {
  gdbus call --session -d com.tallowby.corvane -o "$tray_item" \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem XAyatanaLabel 2>/dev/null
}
tray_menu() {
  gdbus call --session -d com.tallowby.corvane -o "$tray_item/Menu" -m com.canonical.dbusmenu.GetLayout \
    -- 0 -1 "@as []" 2>/dev/null
}
tray_click() {  # entry label
  local id
  id=$(tray_menu | grep -o "([0-9]*, {'label': <'$1'>" | grep -o '[0-9]*' | head -1)
  [ -n "$id" ] || { problem "no menu entry $1"; return 1; }
  gdbus call --session -d com.tallowby.corvane -o "$tray_item/Menu" -m com.canonical.dbusmenu.Event \
    -- "$id" clicked "<''>" 0 >/dev/null || problem "clicking $1 failed"
}

# The menu-bar item while recording: "Recording" beside the icon and the
# record entry offering to stop; back to no label after it.
tray_says_recording() {
  wait_until "tray_label | grep -q \"'Recording'\"" 50 || problem "the menu-bar item does not say Recording"
  wait_until "tray_menu | grep -q \"'Stop recording'\"" 50 || problem "the record entry does not offer to stop"
}
tray_says_idle() {
  wait_until "tray_label | grep -q \"<''>\"" 50 || problem "the menu-bar item still says Recording"
  wait_until "tray_menu | grep -q \"'Start recording'\"" 50 || problem "the record entry does not offer to start"
}

press_record_chord() { xdotool key super+alt+shift+r; }

# A private system bus with a mock logind on it.
start_logind() {
  mkdir -p "$out/system-bus"
  dbus-daemon --session --nofork --address="unix:path=$out/system-bus/socket" 2>>"$out/dbus.log" &
  children+=($!)
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$out/system-bus/socket
  for _ in $(seq 1 50); do [ -S "$out/system-bus/socket" ] && break; sleep 0.1; done
  /usr/bin/python3 -m dbusmock --system --template logind >>"$out/logind.log" 2>&1 &
  children+=($!)
  for _ in $(seq 1 100); do
    gdbus introspect --system -d org.freedesktop.login1 -o /org/freedesktop/login1 >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  problem "the mock logind did not start"
}

logind_says_sleep() {  # true|false
  gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 \
    -m org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager PrepareForSleep b "[<$1>]" >/dev/null
}

inhibitors() {
  gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 \
    -m org.freedesktop.login1.Manager.ListInhibitors | grep -o "'Orvek'" | wc -l
}

# Waits for the window saying why the program cannot start (until the
# program showing it has ended) and keeps a screenshot of it;
# close_start_failure then closes it. A shown main window is its parent, and
# it stands in front of it: a display without a window manager stacks
# nothing by itself.
wait_start_failure() {  # screenshot name, pid of the program
  dialog=""
  wait_until 'dialog=$(xdotool search --onlyvisible --name "^Orvek cannot start$" 2>/dev/null | head -1); [ -n "$dialog" ]' \
    600 "$2" "the window saying why the program cannot start"
  if [ -z "$dialog" ]; then
    problem "no window said why the program cannot start"
    return 1
  fi
  sleep 0.5
  in_front_of_main "$1"
  import -window root "$out/$1.png" 2>>"$out/import.log" || problem "no screenshot"
}

in_front_of_main() {  # name of the stack's listing
  local main
  main=$(xdotool search --onlyvisible --name "^Orvek$" 2>/dev/null | head -1)
  [ -n "$main" ] || return 0
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main")\$" ||
    problem "the window saying why is not the main window's: $(xprop -id "$dialog" WM_TRANSIENT_FOR)"
  # The root's children from the top of the stack down.
  xwininfo -root -children | grep -o '^ *0x[0-9a-f]*' | tr -d ' ' >"$out/$1-stack.txt"
  local below above
  below=$(grep -n -i "^$(printf '0x%x' "$main")\$" "$out/$1-stack.txt" | cut -d: -f1)
  above=$(grep -n -i "^$(printf '0x%x' "$dialog")\$" "$out/$1-stack.txt" | cut -d: -f1)
  [ -n "$below" ] && [ -n "$above" ] && [ "$above" -lt "$below" ] ||
    problem "$1: the window saying why is not in front of the main window (main at ${below:-none}, it at ${above:-none})"
}

# Presses a key in the window saying why, with the focus given to it first.
press_in_start_failure() {  # key
  xdotool mousemove --window "$dialog" 20 20 2>/dev/null
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key "$1"
}

# Presses Escape in the window until the program showing it has ended (a
# busy machine can lose the first key before the window has the focus).
close_start_failure() {  # pid to wait for
  for _ in $(seq 1 30); do
    press_in_start_failure Escape
    for _ in $(seq 1 20); do
      kill -0 "$1" 2>/dev/null || return 0
      sleep 0.1
    done
  done
  problem "the window saying why would not close"
}

# How many times the program has tried to start.
start_attempts() { grep -c '^error while running the app: ' "$out/first.out" 2>/dev/null; }

# Alt+T stands for Try again where the window offers it: then a second
# start fails as the first did, in a new window.
try_again_once() {  # pid
  press_in_start_failure alt+t
  wait_until '[ "$(start_attempts)" -ge 2 ]' 50 "$1" || return 0
  wait_start_failure start-failure-again "$1"
}

refused_start() {  # the program's command line
  "$@" >"$out/first.out" 2>&1 &
  program=$!
  if wait_start_failure start-failure "$program"; then
    # A second launch brings the main window forward, not over the window.
    "$corvane" >"$out/second.out" 2>&1
    sleep 0.5
    in_front_of_main second-launch
    try_again_once "$program"
    start_attempts >"$out/attempts"
    close_start_failure "$program"
  fi
  wait "$program"
  echo $? >"$out/exit.rc"
}

case $road in
  refused)
    refused_start "$corvane"
    ;;
  readonly)
    refused_start bwrap --dev-bind / / --ro-bind "$CORVANE_DATA_DIR" "$CORVANE_DATA_DIR" "$corvane"
    ;;
  disk_full)
    # The file system is the sandbox's own, so no privilege is needed and
    # nothing of it outlives the road.
    rm -rf "$out/seed"
    cp -a "$CORVANE_DATA_DIR" "$out/seed"
    bwrap --dev-bind / / --size $((2 * 1024 * 1024)) --tmpfs "$CORVANE_DATA_DIR" -- "$0" "$corvane" "$out" disk_full_inside ||
      problem "the sandbox of the full disk did not run"
    ;;
  disk_full_inside)
    cp -a "$out/seed/." "$CORVANE_DATA_DIR/"
    dd if=/dev/zero of="$CORVANE_DATA_DIR/filler" bs=4k 2>/dev/null
    "$corvane" >"$out/first.out" 2>&1 &
    program=$!
    if wait_start_failure start-failure "$program"; then
      rm "$CORVANE_DATA_DIR/filler"
      press_in_start_failure alt+t
      wait_for_log 'start: started on try 2' 600 "$program" || problem "Try again did not start the program"
    fi
    start_attempts >"$out/attempts"
    quit_program
    cp "$log" "$out/app.log"
    ;;
  private)
    umask 022
    "$corvane" --hidden >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
    quit_program
    ;;
  inspector_env)
    remote=$(free_port)
    http=$(free_port)
    WEBKIT_INSPECTOR_SERVER=127.0.0.1:$remote WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$http \
      "$corvane" --hidden >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
    # Another program of the machine may hold one of the ports by now: only a
    # socket of this program counts.
    ss -ltnpH "( sport = :$remote or sport = :$http )" | grep "pid=$program," >"$out/inspector.txt"
    [ -s "$out/inspector.txt" ] && problem "the web engine's inspector listens: $(cat "$out/inspector.txt")"
    curl -s --max-time 5 "http://127.0.0.1:$http/" >"$out/inspector-http.txt" 2>/dev/null
    grep -q 'app://localhost' "$out/inspector-http.txt" && problem "the inspector lists the window's page"
    quit_program
    ;;
  in_use)
    "$corvane" --hidden >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
    dbus-run-session -- "$corvane" >"$out/second.out" 2>&1 &
    second=$!
    if wait_start_failure in-use "$second"; then
      # What the second program (the one writing to second.out) has open
      # while it says so: never the database.
      for pid in $(pgrep -x corvane); do
        [ "$(readlink "/proc/$pid/fd/1")" = "$out/second.out" ] && ls -l "/proc/$pid/fd" >"$out/second-fds" 2>&1
      done
      close_start_failure "$second"
    fi
    wait "$second"
    echo $? >"$out/second.rc"
    quit_program
    ;;
  resume)
    "$corvane" --hidden >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'resumed [0-9]* meeting(s)' 1800 "$program" || problem "the resume never ended"
    quit_program
    ;;
  handoff)
    "$corvane" --hidden >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'hand-off job [0-9A-Z]* is ' 1800 "$program" || problem "no hand-off job was filed"
    quit_program
    ;;
  record)
    start_sound_server
    start_console_shown
    start_recording
    page_command stop_recording >/dev/null
    wait_until_transcribed
    page_text >"$out/page.txt"
    quit_program
    ;;
  sigterm)
    start_sound_server
    start_console_shown
    start_recording
    # Another connection holds the library's write lock until the second
    # signal was noticed (at most 4 s, within the program's wait for a
    # busy library), so the program is still writing the recording's end
    # when the second signal comes.
    (echo "BEGIN IMMEDIATE;"; wait_until "[ -e '$out/unlock' ]" 40; echo "COMMIT;") | sqlite3 "$db" &
    locker=$!
    wait_until "! sqlite3 -cmd '.timeout 0' '$db' 'BEGIN IMMEDIATE; ROLLBACK;' 2>/dev/null" 50 ||
      problem "the library's write lock was never taken"
    kill -TERM "$program"
    wait_for_log 'SIGTERM: quitting the normal way' 50 || problem "the first SIGTERM was not taken"
    kill -TERM "$program"
    wait_for_log 'SIGTERM again: already quitting' 50 || problem "the second SIGTERM was not noticed"
    touch "$out/unlock"
    wait "$program"
    echo $? >"$out/exit.rc"
    wait "$locker"
    ;;
  sleep)
    start_logind
    start_sound_server
    start_console_shown
    [ "$(inhibitors)" = 1 ] || problem "no sleep inhibitor while running"
    start_recording
    logind_says_sleep true
    wait_for_log 'system suspend: stopping the recording' 50 || problem "sleep did not stop the recording"
    wait_for_sql "SELECT id FROM meetings WHERE status <> 'recording' OR ended_at IS NOT NULL" 100 ||
      problem "the recording's end was not written"
    for _ in $(seq 1 50); do [ "$(inhibitors)" = 0 ] && break; sleep 0.1; done
    [ "$(inhibitors)" = 0 ] || problem "the inhibitor was kept through sleep"
    page_shows 20 'The recording stopped because the computer went to sleep.' ||
      problem "the page never said why the recording stopped"
    logind_says_sleep false
    wait_for_log 'system sleep: Linux woke up' 50 || problem "waking was not noticed"
    [ "$(inhibitors)" = 1 ] || problem "the inhibitor was not taken again on wake"
    wait_until_transcribed
    quit_program
    ;;
  hotkey)
    start_sound_server
    start_program_shown
    press_record_chord
    wait_for_sql "SELECT id FROM meetings WHERE status = 'recording'" 100 || problem "the hot key started nothing"
    tray_says_recording
    sleep 2
    press_record_chord
    wait_for_sql "SELECT id FROM meetings WHERE status <> 'recording'" 100 || problem "the hot key did not stop it"
    tray_says_idle
    wait_for_log 'App Nap: allowed again (idle)' 600 "$program" || problem "App Nap was not allowed again after processing"
    press_record_chord
    wait_for_sql "SELECT count(*) FROM meetings WHERE status = 'recording' HAVING count(*) = 1" 100 ||
      problem "the hot key did not start a second recording"
    wait_until "[ \"\$(grep -c 'App Nap: held off' \"$log\")\" = 2 ]" 50 || problem "App Nap was not held off again"
    focus_window || problem "the window never took the keyboard"
    xdotool key --clearmodifiers ctrl+q
    wait "$program"
    echo $? >"$out/exit.rc"
    ;;
  tray_quit)
    start_sound_server
    "$corvane" --hidden >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
    tray_click 'Start recording'
    wait_for_sql "SELECT id FROM meetings WHERE status = 'recording'" 100 || problem "Start recording started nothing"
    tray_says_recording
    sleep 1
    tray_click 'Quit'
    wait "$program"
    echo $? >"$out/exit.rc"
    ;;
  hotkey_taken)
    other_log=$out/other-library/logs/app.log
    CORVANE_DATA_DIR=$out/other-library dbus-run-session -- "$corvane" --hidden >"$out/other.out" 2>&1 &
    other=$!
    for _ in $(seq 1 300); do grep -q 'window: loaded' "$other_log" 2>/dev/null && break; sleep 0.1; done
    grep -q 'cannot register' "$other_log" && problem "the first program could not take the chord"
    start_console_shown
    call_in_page startup_warnings '{}'
    page_shows 10 'could not be registered'
    quit_program
    kill -TERM "$(pgrep -P "$other" -x corvane)"
    wait "$other"
    ;;
  restart)
    "$corvane" --hidden >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
    wait_for_log 'speaker tidy: [0-9]* meeting(s) changed' 300 "$program" || problem "the speaker tidy-up did not run"
    quit_program
    "$corvane" --hidden >"$out/second.out" 2>&1 &
    program=$!
    wait_until "[ \"\$(grep -c 'window: loaded' \"$log\")\" = 2 ]" 300 || problem "the second start never loaded"
    sleep 2
    quit_program
    ;;
  pickers)
    start_console_shown
    for picker in "pick_audio_file:Import a recording:null" "pick_audio_files:Import recordings:[]"; do
      IFS=: read -r command title expected <<<"$picker"
      panel=""
      call_in_page "$command" '{}'
      wait_until "panel=\$(xdotool search --onlyvisible --name '^$title\$' 2>/dev/null | head -1); [ -n \"\$panel\" ]" 100 ||
        problem "no panel titled $title"
      # Escape until the panel is gone (the first key may come before it has the focus).
      for _ in $(seq 1 30); do
        [ -n "$panel" ] || break
        xdotool mousemove --window "$panel" 20 20 2>/dev/null
        xdotool windowfocus --sync "$panel" 2>/dev/null
        xdotool key Escape
        wait_until "! xdotool search --onlyvisible --name '^$title\$' >/dev/null 2>&1" 5 && break
      done
      # Back to the window, whose page shows the answer.
      focus_window
      wait_until "page_text >'$out/$command.txt'; grep -qFx -- '$expected' '$out/$command.txt'" 20 ||
        problem "the page did not show $expected after $command"
    done
    quit_program
    ;;
  mcp_summary)
    start_console_shown
    meeting=$(sqlite3 "$db" "SELECT id FROM meetings LIMIT 1")
    node "$(dirname "$0")/../../tests/mcp_client/write_summary_once.mjs" "$corvane" "$CORVANE_DATA_DIR" "$meeting" \
      >"$out/mcp.out" 2>&1 || problem "write_summary through corvane mcp failed: $(cat "$out/mcp.out")"
    # The change poller looks every 2 s.
    wait_until "page_text >'$out/page.txt'; grep -q 'meeting://updated.*$meeting' '$out/page.txt'" 60 ||
      problem "the page never listed meeting://updated for $meeting"
    quit_program
    ;;
  setting_request)
    start_console_shown
    node "$(dirname "$0")/../../tests/mcp_client/set_setting_once.mjs" "$corvane" "$CORVANE_DATA_DIR" \
      appearance.theme '"midnight"' >"$out/mcp.out" 2>&1 ||
      problem "settings_set through corvane mcp failed: $(cat "$out/mcp.out")"
    # The worker runs after every poll, every 2 s.
    wait_until "grep -q '\"theme_variant\": \"midnight\"' '$CORVANE_DATA_DIR/settings.json'" 40 ||
      problem "settings.json never got the midnight theme"
    page_shows 20 'settings://applied' '{"keys":["appearance.theme"]}' ||
      problem "the page never listed settings://applied for the theme"
    quit_program
    ;;
  sync_request)
    start_console_shown
    set_setting() {  # key, JSON value, output file
      node "$(dirname "$0")/../../tests/mcp_client/set_setting_once.mjs" "$corvane" "$CORVANE_DATA_DIR" \
        "$1" "$2" >"$3" 2>&1 || problem "settings_set $1 through corvane mcp failed: $(cat "$3")"
    }
    selected() {  # category, 1 or 0
      wait_for_sql "SELECT 1 FROM sync_state WHERE key = 'select:$1' AND value = '$2'" 100
    }
    set_setting sync.include.history false "$out/mcp.out"
    selected history 0 || problem "the sync selection never left out dictation history"
    set_setting sync.include.voiceprints false "$out/voiceprints-off.out"
    selected voiceprints 0 || problem "the sync selection never left out voiceprints"
    set_setting sync.include.voiceprints true "$out/voiceprints.out"
    request=$(sqlite3 "$db" \
      "SELECT id FROM setting_requests WHERE key = 'sync.include.voiceprints' AND state = 'pending'")
    [ -n "$request" ] || problem "turning voiceprints on again did not wait for the person"
    page_command answer_setting_request "{\"id\": \"$request\", \"approve\": true}" >/dev/null
    selected voiceprints 1 || problem "the approved request never put voiceprints back in the sync selection"
    selected history 0 || problem "the approval changed dictation history too"
    quit_program
    ;;
  import_dir)
    folder=$out/notes
    mkdir -p "$folder"
    for name in alpha beta; do
      printf -- '---\ntitle: %s review\ndate: 2026-03-0%s 10:00\n---\n# %s review\n\n## Action items\n- [ ] Send the %s deck\n' \
        "$name" "${#name}" "$name" "$name" >"$folder/$name.md"
    done
    "$corvane" --hidden --import-dir "$folder" >"$out/first.out" 2>&1 &
    program=$!
    wait_for_log 'import-dir: [0-9]* created' 300 "$program" || problem "the first import never ended"
    quit_program
    "$corvane" --hidden "--import-dir=\"$folder\"" >"$out/second.out" 2>&1 &
    program=$!
    wait_until "[ \"\$(grep -c 'import-dir: [0-9]* created' \"$log\")\" = 2 ]" 300 ||
      problem "the second import never ended"
    "$corvane" --hidden --import-dir "$folder/alpha.md" >"$out/third.out" 2>&1 || problem "the file launch failed"
    wait_for_log 'import-dir: the folder does not exist' 100 || problem "the file was not refused"
    "$corvane" --hidden --toggle-dictation --import-dir "$folder" >"$out/fourth.out" 2>&1 ||
      problem "the dictation launch failed"
    sleep 3
    quit_program
    ;;
  *)
    problem "unknown road $road"
    ;;
esac
exit 0

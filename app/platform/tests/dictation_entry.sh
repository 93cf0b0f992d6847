# The zenity entry the dictation session scripts type into, sourced after
# session_children.sh and session_waits.sh with `out` set. Without a window
# manager the pointer decides where keys go, so focusing moves it there too.

open_entry() {  # the entry's command: zenity --entry and its options
  "$@" --title Dictate --text "Say something" >"$out/entry.txt" 2>>"$out/zenity.log" &
  entry_pid=$!
  entry=""
  wait_until 'entry=$(xdotool search --onlyvisible --name "^Dictate$" 2>/dev/null | head -1); [ -n "$entry" ]' 100 ||
    problem "the entry never showed"
  focus_entry
}

# Until the X server says the entry has the keyboard: the dialog takes it
# on its own time.
focus_entry() {
  wait_until "xdotool mousemove --window '$entry' 20 20 windowfocus --sync '$entry' 2>/dev/null;
    [ \"\$(xdotool getwindowfocus -f 2>/dev/null)\" = '$entry' ]" 50 || problem "the entry never took the keyboard"
}

# OK in the entry prints what it holds (entry.txt); then the program
# (`program`) is stopped and its exit code kept in exit.rc.
close_entry_and_program() {
  focus_entry
  xdotool key --clearmodifiers Return
  for _ in $(seq 1 50); do kill -0 "$entry_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$entry_pid" 2>/dev/null
  wait "$entry_pid"
  kill -TERM "$program"
  wait "$program"
  echo $? >"$out/exit.rc"
}

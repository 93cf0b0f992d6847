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

focus_entry() {
  xdotool mousemove --window "$entry" 20 20
  xdotool windowfocus --sync "$entry" 2>/dev/null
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

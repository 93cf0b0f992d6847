# The page of the real program as a person uses it, shared by the session
# scripts, which source this file after session_children.sh and
# session_waits.sh and after setting `corvane`, `out` and `log`.

# The program with its window shown by a second launch, as a person who
# opens it from the launcher while it already runs in the background; sets
# `program` and `window`.
start_program_shown() {
  "$corvane" --hidden >"$out/first.out" 2>&1 &
  program=$!
  wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
  "$corvane" >"$out/second.out" 2>&1 || problem "the second launch failed"
  window=$(xdotool search --sync --onlyvisible --name '^Orvek$' | head -1)
  [ -n "$window" ] || problem "the window never showed"
  # Without a window manager the pointer decides where keys go.
  xdotool mousemove --window "$window" 200 120
  xdotool windowfocus --sync "$window" 2>/dev/null
  sleep 0.5
}

# Everything the page shows, copied the way a person would copy it.
page_text() {
  xdotool mousemove --window "$window" 900 560 click 1
  xdotool key --clearmodifiers ctrl+a ctrl+c
  sleep 0.3
  xclip -selection clipboard -o 2>/dev/null
}

# Types a command and its arguments into the page's form and sends it; a
# click on the page's empty corner first, so Tab reaches the command field.
call_in_page() {  # command, JSON arguments
  xdotool mousemove --window "$window" 900 560 click 1
  sleep 0.3
  xdotool key Tab
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$1"
  xdotool key Tab
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$2"
  xdotool key Tab Return
}

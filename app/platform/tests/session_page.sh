# The page of the real program as a person uses it, shared by the session
# scripts, which source this file after session_children.sh and
# session_waits.sh and after setting `corvane`, `out` and `log`.
#
# The roads type commands into the command console and read the answers and
# events it lists (app://localhost/console.html: a command field, an
# arguments field, the answer, and every event the page got, newest first).
# The main window shows the program's own pages, so a road that needs the
# console calls allow_console before the program starts; once the window
# shows, a WebDriver session moves it to the console and goes again, and the
# road drives the page with keys as before.

# A loopback port free when asked.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The next first launch lets WebDriver reach the window: the web engine's
# inspector listens on `inspector`, and automation is allowed, which the
# program takes only from the flag and the environment together.
allow_console() {
  inspector=127.0.0.1:$(free_port)
}

# Starts the program hidden, its output in first.out; sets `program`.
launch_hidden() {  # further arguments
  if [ -n "${inspector:-}" ]; then
    CORVANE_AUTOMATION=1 WEBKIT_INSPECTOR_SERVER=$inspector \
      "$corvane" --hidden --automation "$@" >"$out/first.out" 2>&1 &
  else
    "$corvane" --hidden "$@" >"$out/first.out" 2>&1 &
  fi
  program=$!
}

# Moves the main window of the program started after allow_console to the
# console, through WebKitWebDriver attached to the program's inspector. The
# session ends before the road goes on: ending it leaves the program and its
# window as they are, so nothing but the road's keys drives the page.
open_console() {
  local port driver session
  port=$(free_port)
  WebKitWebDriver --host=127.0.0.1 --port="$port" --target="$inspector" >>"$out/webdriver.log" 2>&1 &
  driver=$!
  children+=($driver)
  local at=http://127.0.0.1:$port
  wait_until "curl -sf --max-time 5 $at/status >/dev/null" 100 || { problem "WebKitWebDriver never listened"; return 1; }
  session=$(curl -s --max-time 60 -X POST "$at/session" -d '{"capabilities":{"alwaysMatch":{"browserName":"corvane"}}}' |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["value"]["sessionId"])' 2>>"$out/webdriver.log")
  if [ -z "$session" ]; then
    problem "no WebDriver session reached the window"
  else
    # Answers once the console has loaded.
    curl -s --max-time 60 -X POST "$at/session/$session/url" -d '{"url":"app://localhost/console.html"}' \
      >>"$out/webdriver.log"
    curl -s --max-time 10 "$at/session/$session/url" | grep -qF '"app://localhost/console.html"' ||
      problem "the window never showed the console"
    curl -s --max-time 30 -X DELETE "$at/session/$session" >>"$out/webdriver.log"
  fi
  kill "$driver" 2>/dev/null
  wait "$driver" 2>/dev/null
}

# The program with its window shown by a second launch, as a person who
# opens it from the launcher while it already runs in the background; sets
# `program` and `window`. After allow_console the window shows the console.
start_program_shown() {
  local loaded='window: loaded app://localhost/index.html' tries=0 before
  while :; do
    before=$(grep -c -- "$loaded" "$log" 2>/dev/null)
    launch_hidden
    wait_until "[ \$(grep -c -- '$loaded' '$log' 2>/dev/null) -gt ${before:-0} ]" 300 || problem "page never loaded"
    # Another program of the machine may have taken the inspector's port
    # before this one bound it, which leaves the window out of WebDriver's
    # reach: the program is started again on another port.
    [ -n "${inspector:-}" ] && grep -q 'Failed to start remote inspector server' "$out/first.out" &&
      [ $((tries += 1)) -lt 3 ] || break
    kill -TERM "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    allow_console
  done
  "$corvane" >"$out/second.out" 2>&1 || problem "the second launch failed"
  window=$(xdotool search --sync --onlyvisible --name '^Orvek$' | head -1)
  [ -n "$window" ] || problem "the window never showed"
  [ -z "${inspector:-}" ] || open_console
  # Without a window manager the pointer decides where keys go.
  xdotool mousemove --window "$window" 200 120
  xdotool windowfocus --sync "$window" 2>/dev/null
  sleep 0.5
}

# start_program_shown with the console in the window.
start_console_shown() {
  allow_console
  start_program_shown
}

# A click on the console's heading row, right of its title: nothing there
# takes the keyboard, and neither the call toast (at the screen's bottom
# right, which takes the keyboard when clicked) nor the capsule (top middle)
# covers it.
click_console_heading() {
  xdotool mousemove --window "$window" 900 40 click 1
}

# Everything the page shows, copied the way a person would copy it.
page_text() {
  click_console_heading
  xdotool key --clearmodifiers ctrl+a ctrl+c
  sleep 0.3
  xclip -selection clipboard -o 2>/dev/null
}

# Types a command and its arguments into the page's form and sends it; a
# click on the console's heading first, so Tab reaches the command field.
call_in_page() {  # command, JSON arguments
  click_console_heading
  sleep 0.3
  xdotool key Tab
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$1"
  xdotool key Tab
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$2"
  xdotool key Tab Return
}

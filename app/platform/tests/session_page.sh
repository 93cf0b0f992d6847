# The page of the real program as a person uses it, shared by the session
# scripts, which source this file after session_children.sh and
# session_waits.sh and after setting `corvane`, `out` and `log`.
#
# The roads type commands into the command console and read the answers and
# events it lists (app://localhost/console.html: a command field, an
# arguments field, the answer, and every event the page got, newest first).
# The main window shows the program's own pages, so a road that needs the
# console calls allow_console before the program starts; once the window
# shows, a WebDriver session moves it to the console and stays, for looking
# at the page (what it shows, which field has the focus and what it holds)
# and for commands that only need to run. What a person types goes in with
# keys through the X server.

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
# session stays, for the road's looks at the page (page_script) and its
# calls through the page's bridge (page_command); nothing else drives the
# page through it, and the road's keys reach the page as a person's do.
open_console() {
  local port
  close_console
  port=$(free_port)
  WebKitWebDriver --host=127.0.0.1 --port="$port" --target="$inspector" >>"$out/webdriver.log" 2>&1 &
  console_driver=$!
  children+=($console_driver)
  local at=http://127.0.0.1:$port session
  wait_until "curl -sf --max-time 5 $at/status >/dev/null" 100 || { problem "WebKitWebDriver never listened"; return 1; }
  session=$(curl -s --max-time 60 -X POST "$at/session" \
    -d '{"capabilities":{"alwaysMatch":{"browserName":"corvane","timeouts":{"script":120000}}}}' |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["value"]["sessionId"])' 2>>"$out/webdriver.log")
  if [ -z "$session" ]; then
    problem "no WebDriver session reached the window"
    return 1
  fi
  console_session=$at/session/$session
  # Answers once the console has loaded.
  curl -s --max-time 60 -X POST "$console_session/url" -d '{"url":"app://localhost/console.html"}' \
    >>"$out/webdriver.log"
  curl -s --max-time 10 "$console_session/url" | grep -qF '"app://localhost/console.html"' ||
    problem "the window never showed the console"
}

# Ends the WebDriver session, which leaves the program and its window as
# they are.
close_console() {
  [ -n "${console_session:-}" ] && curl -s --max-time 30 -X DELETE "$console_session" >>"$out/webdriver.log"
  [ -n "${console_driver:-}" ] && { kill "$console_driver" 2>/dev/null; wait "$console_driver" 2>/dev/null; }
  console_session=""
  console_driver=""
}

# Runs a script in the page (its arguments are strings) and prints what it
# returns.
page_script() {  # script, arguments...
  python3 "$(dirname "${BASH_SOURCE[0]}")/page_script.py" "$console_session" sync "$@" 2>>"$out/webdriver.log"
}

# A command through the window's own bridge, as the page calls it; prints
# its answer's value as JSON, or lists its error as a problem.
page_command() {  # command, JSON arguments ({} when left out)
  local answer args='{}'
  [ $# -ge 2 ] && args=$2
  answer=$(python3 "$(dirname "${BASH_SOURCE[0]}")/page_script.py" "$console_session" async '
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.invoke
      .postMessage(JSON.stringify({ cmd: arguments[0], args: JSON.parse(arguments[1]) }))
      .then((answer) => done(String(answer)), (error) => done(JSON.stringify({ ok: false, error: String(error) })));' \
    "$1" "$args" 2>>"$out/webdriver.log")
  python3 -c 'import json, sys
answer = json.loads(sys.argv[1] or "{}")
if not answer.get("ok"): sys.exit(answer.get("error") or "no answer")
print(json.dumps(answer.get("value")))' "$answer" 2>>"$out/page_commands.err" || {
    problem "$1 through the page failed: $(tail -1 "$out/page_commands.err" 2>/dev/null)"
    return 1
  }
}

# The program with its window shown by a second launch, as a person who
# opens it from the launcher while it already runs in the background; sets
# `program` and `window`. After allow_console the window shows the console.
start_program_shown() {
  local loaded='window: loaded app://localhost/index.html' tries=0 before
  while :; do
    before=$(grep -c -- "$loaded" "$log" 2>/dev/null)
    launch_hidden
    wait_until "[ \$(grep -c -- '$loaded' '$log' 2>/dev/null) -gt ${before:-0} ]" 300 "$program" "the page to load" ||
      problem "page never loaded"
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
  focus_window || problem "the window never took the keyboard"
}

# start_program_shown with the console in the window.
start_console_shown() {
  allow_console
  start_program_shown
}

# Gives the window the keyboard once it is shown, and waits until the X
# server says it has it: without a window manager the pointer decides
# where keys go, and the program takes the focus on its own time.
focus_window() {
  wait_until "xwininfo -id '$window' 2>/dev/null | grep -q 'Map State: IsViewable'" 100 || return 1
  wait_until "xdotool mousemove --window '$window' 200 120 windowfocus --sync '$window' 2>/dev/null;
    [ \"\$(xdotool getwindowfocus -f 2>/dev/null)\" = '$window' ]" 50
}

# Everything the page shows, as it is laid out.
page_text() {
  page_script 'return document.body.innerText;'
}

field_has_focus() { [ "$(page_script 'return document.activeElement.id;')" = "$1" ]; }
# The focused field's text is empty or all selected, so what is typed
# replaces it.
field_is_selected() {
  [ "$(page_script 'const f = document.activeElement;
    return f.id === arguments[0] && f.selectionStart === 0 && f.selectionEnd === f.value.length;' "$1")" = true ]
}
field_text() { page_script 'return document.getElementById(arguments[0]).value;' "$1"; }
field_holds() { [ "$(field_text "$1")" = "$2" ]; }

# Types into one of the console's fields (command, args) as a person does:
# a click into it once the window has the keyboard, its text selected once
# it has the focus, the keys, and a look at what arrived; a field that holds
# something else (keys lost on a busy machine) is typed into again.
type_into_field() {  # field id, text
  local id=$1 text=$2 at
  for _ in 1 2 3 4 5; do
    focus_window || continue
    # Its left end, which neither the capsule (top middle) nor the call
    # toast (bottom right) covers.
    at=$(page_script 'const box = document.getElementById(arguments[0]).getBoundingClientRect();
      return Math.round(box.left + 12) + " " + Math.round(box.top + box.height / 2);' "$id") || continue
    # shellcheck disable=SC2086
    xdotool mousemove --sync --window "$window" $at click 1
    wait_until 'field_has_focus "$id"' 50 || continue
    xdotool key --clearmodifiers ctrl+a
    wait_until 'field_is_selected "$id"' 30 || continue
    xdotool type --delay 15 -- "$text"
    wait_until 'field_holds "$id" "$text"' 50 && return 0
    echo "the $id field held $(field_text "$id") after typing $text" >>"$out/typed_again.log"
  done
  problem "the $id field never held $text"
  return 1
}

# Types a command and its arguments into the page's form and sends it with
# Enter in the command field.
call_in_page() {  # command, JSON arguments
  type_into_field args "$2" && type_into_field command "$1" && xdotool key Return
}

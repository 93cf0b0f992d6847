#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: starts the
# installed program hidden, as open-at-login does, and waits for its page and
# its library; then launches the entry as a click in the desktop's launcher
# does, which brings the running window forward, and checks that the window
# carries the entry's class and the app's icon. Problems go to out/problems.
# Usage: install_session.sh ENTRY PROGRAM OUT_DIR
set -u
entry=$1
program=$2
out=$3
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../platform/tests/session_waits.sh"
. "$here/../../platform/tests/session_children.sh"

"$program" --hidden >"$out/program.out" 2>&1 &
pid=$!
children+=("$pid")
wait_for_log 'window: loaded app://localhost/index.html' 600 || { problem "the page never loaded"; exit 0; }
[ "$(sqlite3 "$db" 'SELECT count(*) FROM meetings')" = 0 ] || problem "no new library at $db"
[ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$program")" ] || problem "another program started"

"$here/desktop_entry.py" launch "$entry" >"$out/launch.out" 2>&1 || problem "the entry's launch failed: $(cat "$out/launch.out")"
window=
find_window() { window=$(xdotool search --onlyvisible --name '^Orvek$' 2>/dev/null | head -1) && [ -n "$window" ]; }
if wait_until find_window 300; then
  class=$(sed -n 's/^StartupWMClass=//p' "$entry")
  xprop -id "$window" WM_CLASS | grep -qF "= \"$class\", \"$class\"" ||
    problem "the window's class is not the entry's $class: $(xprop -id "$window" WM_CLASS)"
  xprop -id "$window" _NET_WM_ICON | head -c 200 | grep -q 'Icon (' || problem "the window has no icon"
else
  problem "the entry's launch did not bring the window forward"
fi

# The web view's processes end after the program; the test waits for them,
# as they write into the test's folders until they do.
helpers=$(pgrep -P "$pid")
kill "$pid"
wait "$pid" || problem "the program ended with $? on SIGTERM"
children=()
helpers_gone() { for helper in $helpers; do kill -0 "$helper" 2>/dev/null && return 1; done; return 0; }
wait_until helpers_gone 300 || problem "the web view's processes outlived the program"
exit 0

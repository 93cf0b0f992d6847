#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: dictates into a
# focused zenity entry through the real program, whose engine is the fake one
# (beside the program as corvane-engine), while a private sound server plays
# speech into the microphone. Leaves in OUT_DIR what the entry read
# (entry.txt), what the clipboard held afterwards (clipboard.txt) and what
# went wrong ("problems").
# Usage: dictation_session.sh CORVANE OUT_DIR ROAD
#   paste  the text goes into the entry; the clipboard holds "before" again
#   grab   another client grabs the keyboard, so the text is only copied
#   held   Ctrl is held from the stop until the take is stored, so the text
#          is only copied
#   password  the entry hides its text, which the accessibility bus tells as
#          a password field, so the text is only copied
#   kept   output is "copy" and a clipboard manager runs: the text is still
#          on the clipboard after the program ended (kept.txt)
set -u
corvane=$1
out=$2
road=$3
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
. "$(dirname "$0")/session_children.sh"

here=$(dirname "$0")
. "$here/session_waits.sh"
. "$here/session_sound.sh"
. "$here/dictation_entry.sh"

start_sound_server
espeak-ng -v en-us -s 150 -w "$out/said.raw.wav" "Hello world, this is a dictation." &&
  sox -D "$out/said.raw.wav" -r 48000 "$out/said.wav" pad 0.3 0.3 || problem "cannot make speech"

if [ "$road" = kept ]; then
  /usr/bin/python3 "$here/clipboard_keeper.py" >"$out/keeper.out" 2>&1 &
  children+=($!)
  wait_until 'grep -q ready "$out/keeper.out"' 50 || problem "the clipboard manager did not start"
  mkdir -p "$CORVANE_DATA_DIR"
  printf '{"output": "copy"}' >"$CORVANE_DATA_DIR/dictation.json"
fi

# The user's clipboard before the dictation.
printf before | xclip -selection clipboard -loops 0 2>/dev/null &
children+=($!)

if [ "$road" = password ]; then
  # The entry tells the accessibility bus about itself.
  open_entry env -u NO_AT_BRIDGE zenity --entry --hide-text
else
  open_entry zenity --entry
fi

"$corvane" --hidden >"$out/first.out" 2>&1 &
program=$!
wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"

case $road in
  grab)
    # A password prompt grabs the keyboard while it is open.
    /usr/bin/python3 - <<'PY' &
import ctypes, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
x.XGrabKeyboard(d, x.XDefaultRootWindow(d), 0, 1, 1, 0)
x.XSync(d, 0)
time.sleep(60)
PY
    grabber=$!
    children+=($grabber)
    sleep 1
    ;;
esac

paplay -d micfeed "$out/said.wav" &
children+=($!)
"$corvane" --toggle-dictation >"$out/toggle1.out" 2>&1 || problem "the first toggle launch failed"
sleep 2.5
[ "$road" = held ] && xdotool keydown ctrl
"$corvane" --toggle-dictation >"$out/toggle2.out" 2>&1 || problem "the second toggle launch failed"

# Ctrl stays down until the delivery has been decided, however slow the take.
wait_for_sql "SELECT id FROM dictations" 300 || problem "no dictation was stored"
[ "$road" = held ] && xdotool keyup ctrl
[ "$road" = grab ] && { kill "$grabber" 2>/dev/null; sleep 0.5; }
# The put-back comes after the entry fetched the text, at the latest 4 s
# after the paste: the pasted road reads the clipboard until it is back (a
# read while it is being put back gets nothing); the roads that only copy
# wait out the time a put-back would take, which must not come.
if [ "$road" = paste ]; then
  wait_until '[ "$(xclip -o -selection clipboard 2>>"$out/xclip.log")" = before ]' 100 "$program"
else
  sleep 5
fi
xclip -o -selection clipboard >"$out/clipboard.txt" 2>>"$out/xclip.log"
sqlite3 -separator '|' "$db" "SELECT output, app, text FROM dictations" >"$out/history.txt"

close_entry_and_program
[ "$road" = kept ] && xclip -o -selection clipboard >"$out/kept.txt" 2>>"$out/xclip.log"
exit 0

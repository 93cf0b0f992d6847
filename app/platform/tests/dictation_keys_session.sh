#!/bin/bash
# Runs inside an Xvfb display (1024x600) and a session bus of its own: the
# real program's dictation shortcut on the X server, with a zenity entry
# focused, the fake engine beside the program and speech playing into a
# private sound server's microphone. Leaves in OUT_DIR what the road saw and
# what went wrong ("problems").
# Usage: dictation_keys_session.sh CORVANE OUT_DIR ROAD
#   keys    no dictation.json: Alt+Space is registered and saved; a 2 s hold
#           makes one take (the pill's place, stacking, focus and pointer
#           seen meanwhile in overlay.txt), a 100 ms tap none
#   taken   another client holds Alt+Space: Ctrl+Alt+Shift+Space is saved
#   both    another client holds both chords: nothing is saved
#   cancel  the chord is Ctrl+Alt+Space; Escape while it is held cancels
set -u
corvane=$1
out=$2
road=$3
log=$CORVANE_DATA_DIR/logs/app.log
db=$CORVANE_DATA_DIR/corvane.db
settings=$CORVANE_DATA_DIR/dictation.json
here=$(dirname "$0")
. "$here/session_children.sh"
. "$here/session_waits.sh"
. "$here/session_sound.sh"
. "$here/dictation_entry.sh"

# Another X client grabs the chord (keysym, modifier mask) until it ends.
hold_chord() {
  /usr/bin/python3 - "$1" "$2" <<'PY' &
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(sys.argv[1].encode()))
x.XGrabKey(d, code, int(sys.argv[2]), x.XDefaultRootWindow(d), 0, 1, 1)
x.XSync(d, 0)
print("held", flush=True)
time.sleep(120)
PY
  children+=($!)
}

# Windows of the root from the bottom of the stack to its top.
stacking() {
  /usr/bin/python3 - <<'PY'
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
d = x.XOpenDisplay(None)
root, parent, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
kids = ctypes.POINTER(ctypes.c_ulong)()
x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(count))
print(" ".join(str(kids[i]) for i in range(count.value)))
PY
}

takes() { sqlite3 "$db" "SELECT count(*) FROM dictations" 2>/dev/null || echo 0; }

start_sound_server
espeak-ng -v en-us -s 150 -w "$out/said.raw.wav" "Hello world, this is a dictation." &&
  sox -D "$out/said.raw.wav" -r 48000 "$out/said.wav" pad 0.3 0.3 || problem "cannot make speech"

case $road in
  taken) hold_chord space 8 >"$out/holder.out" ;;
  both) hold_chord space 8 >"$out/holder.out"; hold_chord space 13 >"$out/holder2.out" ;;
  cancel) mkdir -p "$CORVANE_DATA_DIR"; printf '{"shortcut": "Ctrl+Alt+Space"}' >"$settings" ;;
esac
[ "$road" = taken ] || [ "$road" = both ] && { wait_until 'grep -q held "$out/holder.out"' 50 || problem "no other client holds the chord"; }
[ "$road" = both ] && { wait_until 'grep -q held "$out/holder2.out"' 50 || problem "no other client holds the second chord"; }

open_entry zenity --entry

"$corvane" --hidden >"$out/first.out" 2>&1 &
program=$!
wait_for_log 'window: loaded app://localhost/index.html' 300 || problem "page never loaded"
sleep 1
if [ -f "$settings" ]; then
  sqlite3 :memory: "SELECT json_extract(readfile('$settings'), '\$.shortcut')" >"$out/saved.txt" 2>>"$out/run.err"
else
  echo "no file" >"$out/saved.txt"
fi

case $road in
  keys)
    focus_before=$(xdotool getwindowfocus)
    paplay -d micfeed "$out/said.wav" &
    children+=($!)
    xdotool keydown alt+space
    wait_until 'pill=$(xdotool search --onlyvisible --name "^Orvek dictation$" 2>/dev/null | head -1); [ -n "$pill" ]' 30 ||
      problem "the pill never showed"
    {
      xdotool getwindowgeometry --shell "${pill:-0}" | grep -E '^(X|Y|WIDTH|HEIGHT)='
      top=$(stacking | awk '{print $NF}')
      [ "$top" = "${pill:-0}" ] && echo "on top" || echo "not on top: $(stacking) pill ${pill:-0}"
      [ "$(xdotool getwindowfocus)" = "$focus_before" ] && echo "focus kept" || echo "focus moved"
      xdotool mousemove 500 500
      eval "$(xdotool getmouselocation --shell)"
      [ "$WINDOW" != "${pill:-0}" ] && echo "pointer passes" || echo "pointer on pill"
    } >"$out/overlay.txt"
    sleep 1.5
    xdotool keyup space alt
    wait_until '[ "$(takes)" = 1 ]' 300 || problem "the hold made no take"
    # A tap is too short to be a take; one xdotool run presses and lets go,
    # so a slow start of a second process cannot stretch the tap.
    xdotool keydown alt+space sleep 0.1 keyup space alt
    sleep 3
    ;;
  cancel)
    paplay -d micfeed "$out/said.wav" &
    children+=($!)
    xdotool keydown ctrl+alt+space
    wait_until 'xdotool search --onlyvisible --name "^Orvek dictation$" >/dev/null 2>&1' 30 || problem "no take started"
    sleep 0.5
    xdotool key Escape
    sleep 0.3
    xdotool keyup space alt ctrl
    sleep 4
    ;;
esac
takes >"$out/takes.txt"
grep -c transcribe "$CORVANE_DATA_DIR/../engine/requests" >"$out/transcribes.txt" 2>/dev/null

close_entry_and_program
exit 0

#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: makes a meeting's
# mix.flac in the data folder's meetings folder, the same sound outside that
# folder and a symbolic link to it inside, starts a private sound server and
# records what reaches the computer's output while the bridge probe's media
# page plays the meeting and is refused the file outside.
# Usage: media_session.sh PROBE OUT_DIR
set -u
probe=$1
out=$2

. "$(dirname "$0")/session_children.sh"
. "$(dirname "$0")/session_sound.sh"

# The meeting media.js plays.
meeting=$CORVANE_DATA_DIR/meetings/01JFMEET000000000000000000
mkdir -p "$meeting"
sox -n -r 48000 -c 1 -b 16 "$meeting/mix.flac" synth 2 sine 440 vol 0.5
cp "$meeting/mix.flac" "$CORVANE_DATA_DIR/outside.flac"
ln -s ../../outside.flac "$meeting/link.flac"

start_sound_server
parec -d sys.monitor --raw --format=s16le --rate=48000 --channels=1 >"$out/heard.raw" 2>>"$out/pulse.log" &
recorder=$!
children+=("$recorder")

"$probe" --media >"$out/probe.out" 2>&1 &
page=$!
children+=("$page")
# A person presses the page's play button, the first thing on the page;
# pressed until the page ends, as it takes only the first press once ready.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^probe$' | head -1)
[ -n "$window" ] || problem "the probe's window never showed"
while [ -n "$window" ] && kill -0 "$page" 2>/dev/null; do
  xdotool mousemove --window "$window" 40 20 click 1 2>/dev/null
  sleep 0.5
done
wait "$page" || problem "the media page failed: $(grep 'probe:' "$out/probe.out")"

kill "$recorder"
wait "$recorder" 2>/dev/null
# The tone's two seconds at half volume (RMS amplitude 0.35) keep the whole
# recording's RMS amplitude well above 0.02; silence gives 0.
rms=$(sox -t raw -r 48000 -e signed -b 16 -c 1 "$out/heard.raw" -n stat 2>&1 | awk '/^RMS +amplitude/ {print $3}')
awk -v rms="${rms:-0}" 'BEGIN { exit !(rms > 0.02) }' || problem "no sound reached the sound server (RMS ${rms:-none})"
exit 0

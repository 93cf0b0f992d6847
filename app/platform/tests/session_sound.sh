# A private PulseAudio on a unix socket for the session scripts, which source
# this file after defining `problem` and the `children` list: the null sink
# "sys" is the computer's output, the null sink "micfeed" remapped as "mic"
# the microphone.
start_sound_server() {
  mkdir -p "$out/pulse/run" "$out/pulse/state"
  chmod 700 "$out/pulse/run"
  cat >"$out/pulse/test.pa" <<PA
load-module module-native-protocol-unix socket=$out/pulse/socket auth-anonymous=1
load-module module-null-sink sink_name=sys sink_properties=device.description=SystemOut rate=48000 channels=2
load-module module-null-sink sink_name=micfeed sink_properties=device.description=MicFeed rate=48000 channels=1
load-module module-remap-source source_name=mic master=micfeed.monitor source_properties=device.description=TestMic channels=1
set-default-sink sys
set-default-source mic
PA
  export PULSE_RUNTIME_PATH=$out/pulse/run PULSE_STATE_PATH=$out/pulse/state PULSE_SERVER=unix:$out/pulse/socket
  pulseaudio -n -F "$out/pulse/test.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disallow-exit=no --enable-memfd=no --log-target=stderr --log-level=error 2>>"$out/pulse.log" &
  children+=($!)
  for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  problem "the sound server did not start"
}

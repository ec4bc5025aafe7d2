#!/bin/sh
# Runs a command with a private PulseAudio server whose only sink is a null sink ("testsink").
set -u
export XDG_RUNTIME_DIR=$(mktemp -d)
pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  -L "module-null-sink sink_name=testsink rate=44100 channels=2" \
  -L "module-native-protocol-unix auth-anonymous=1" >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 &
PULSE=$!
i=0
until pactl info >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 100 ]; then echo "with-pulse: the server did not start:" >&2; cat "$XDG_RUNTIME_DIR/pulse.log" >&2; kill $PULSE; exit 1; fi
  sleep 0.1
done
pactl set-default-sink testsink
"$@"
rc=$?
kill $PULSE 2>/dev/null
wait $PULSE 2>/dev/null
rm -rf "$XDG_RUNTIME_DIR"
exit $rc

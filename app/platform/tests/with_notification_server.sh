#!/bin/bash
# Runs the command with a mock notification server on the session bus, and
# stops the server afterwards. Meant to run inside dbus-run-session.
#   with_notification_server.sh COMMAND...           python3-dbusmock's
#                                                    notification_daemon template
#   with_notification_server.sh --silent COMMAND...  a server that takes 8 s to
#                                                    say what it is
silent=false
if [ "$1" = "--silent" ]; then silent=true; shift; fi
name=org.freedesktop.Notifications
path=/org/freedesktop/Notifications
if $silent; then
  /usr/bin/python3 -m dbusmock $name $path $name >/dev/null 2>&1 &
else
  /usr/bin/python3 -m dbusmock --template notification_daemon >/dev/null 2>&1 &
fi
server=$!
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:$name 2>/dev/null | grep -q true && break
  sleep 0.05
done
if $silent; then
  dbus-send --session --print-reply --dest=$name $path org.freedesktop.DBus.Mock.AddMethod string: \
    string:GetServerInformation string: string:ssss 'string:time.sleep(8); ret = ("mock", "test", "1", "1.2")' \
    >/dev/null
fi
"$@"
status=$?
kill "$server"
wait "$server"
exit $status

#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own, with a mock
# notification server that logs its calls to OUT_DIR/notifications.log: the
# installed test build of the program with its window shown; in the page
# the setup guide is finished, Check now downloads the update the loopback
# site offers, and Install now puts it in place. The old version quits, the
# after-update helper starts the new one hidden, and the new one says
# "Updated to". What went wrong is listed in OUT_DIR/problems.
# Usage: update_session.sh PROGRAM OUT_DIR
# PROGRAM is the installed bundle's program, Orvek.app/Contents/MacOS/corvane.
set -u
corvane=$1
out=$2
log=$CORVANE_DATA_DIR/logs/app.log
. "$(dirname "$0")/session_children.sh"
. "$(dirname "$0")/session_waits.sh"
. "$(dirname "$0")/session_page.sh"

/usr/bin/python3 -m dbusmock --template notification_daemon -l "$out/notifications.log" >/dev/null 2>&1 &
children+=($!)
wait_until "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true" 100 ||
  problem "the notification server never started"

# Stops what runs from the bundle after the update: the new version and,
# while it lasts, its helper; nothing else runs that program.
stop_new_version() {
  for entry in /proc/[0-9]*; do
    [ "$(readlink "$entry/exe" 2>/dev/null)" = "$corvane" ] && kill -TERM "${entry#/proc/}" 2>/dev/null
  done
}
trap 'stop_new_version; stop_children' EXIT

# Keys typed while a loaded machine is still settling the page can go
# astray: the command is typed again, up to three times, until its answer
# shows.
call_until_shown() {  # command, tries of 500 ms, text of the answer
  for _ in 1 2 3; do
    call_in_page "$1" '{}'
    page_shows "$2" "$3" && return 0
  done
  return 1
}

start_console_shown

call_until_shown finish_onboarding 20 '"onboardingDone": true' || problem "the setup guide could not be finished"
# Without a ready update there is nothing to install, and the waits below
# would outlast the road's time and hide why: the road ends here.
call_until_shown check_for_update 60 '"readyVersion": "0.7.0"' ||
  { problem "Check now did not make 0.7.0 ready"; exit 1; }

for _ in 1 2 3; do
  call_in_page install_update_now '{}'
  wait_for_log 'update: putting ' 100 && break
done
# The old version quits once the new one is in place; reaping it at once
# lets the helper, which waits for its process id, see it gone.
wait_until "[ ! -e /proc/$program ] || grep -q '^State:.Z' /proc/$program/status 2>/dev/null" 1200 ||
  { problem "the old version did not quit"; kill -TERM "$program"; }
wait "$program"
echo $? >"$out/exit.rc"

wait_for_log 'update: now running 0.7.0' 600 || problem "the new version never started"
wait_until "grep -qF 'Updated to 0.7.0' '$out/notifications.log'" 100 || problem "no notice said Updated to 0.7.0"
wait_for_log 'update: removed .*\.Orvek\.app\.update-backup' 100 || problem "the old version was not removed"

#!/usr/bin/python3
"""Reads and starts a desktop entry the way the desktop's launcher does (GLib's,
which GNOME and most panels use), so a quoting fault in Exec shows as it would
for a person.

  desktop_entry.py program ENTRY   the program that the entry's Exec starts
  desktop_entry.py launch ENTRY    starts the entry as a click on it does, waits
                                   for the program and exits with its code
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def main(mode, path):
    # None when the entry does not parse or names a program that is not there.
    info = Gio.DesktopAppInfo.new_from_filename(path)
    if info is None:
        print(f"{path}: the launcher cannot start this entry", file=sys.stderr)
        return 1
    if mode == "program":
        # As the launcher splits Exec (get_executable cuts at the first space).
        print(GLib.shell_parse_argv(info.get_commandline())[1][0])
        return 0
    pids = []
    info.launch_uris_as_manager([], None, GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
                                None, None, lambda _info, pid, *_: pids.append(pid), None)
    _, status = os.waitpid(pids[0], 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

#!/usr/bin/python3
# A minimal clipboard manager for the session scripts: it owns
# CLIPBOARD_MANAGER, and when a program that is about to exit asks it to
# save its clipboard (SAVE_TARGETS), it fetches the UTF8_STRING text, takes
# over CLIPBOARD and serves that text from then on. Prints "ready" once it
# owns the manager selection.
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

d = display.Display()
window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
atom = lambda name: d.intern_atom(name)
MANAGER, SAVE, CLIPBOARD = atom("CLIPBOARD_MANAGER"), atom("SAVE_TARGETS"), atom("CLIPBOARD")
UTF8, TARGETS, KEPT = atom("UTF8_STRING"), atom("TARGETS"), atom("KEPT")
window.set_selection_owner(MANAGER, X.CurrentTime)
d.sync()
print("ready", flush=True)

kept = None
saving = None  # the request to answer once the text has arrived


def notify(request, prop):
    request.requestor.send_event(event.SelectionNotify(
        time=request.time, requestor=request.requestor, selection=request.selection, target=request.target,
        property=prop))


while True:
    e = d.next_event()
    if e.type == X.SelectionRequest and e.selection == MANAGER and e.target == SAVE:
        saving = e
        window.convert_selection(CLIPBOARD, UTF8, KEPT, e.time)
    elif e.type == X.SelectionNotify and saving is not None:
        if e.property != X.NONE:
            kept = window.get_full_property(KEPT, X.AnyPropertyType).value
            window.set_selection_owner(CLIPBOARD, X.CurrentTime)
        notify(saving, saving.property)
        saving = None
    elif e.type == X.SelectionRequest and e.selection == CLIPBOARD:
        prop = e.property if e.property != X.NONE else e.target
        if e.target == TARGETS:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [TARGETS, UTF8])
        elif e.target == UTF8 and kept is not None:
            e.requestor.change_property(prop, UTF8, 8, kept)
        else:
            prop = X.NONE
        notify(e, prop)
    elif e.type == X.SelectionRequest:
        notify(e, X.NONE)
    d.flush()
    sys.stdout.flush()

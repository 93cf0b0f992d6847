#!/usr/bin/python3
# One script run in the window's page through a WebDriver session, for the
# session scripts' looks at the page (what a field holds, whether it has the
# focus) and their calls through the page's bridge.
# Usage: page_script.py SESSION_URL sync|async SCRIPT [ARGUMENT...]
# The arguments reach the script as strings; what it returns is printed, a
# string as it is and anything else as JSON. A WebDriver error is printed on
# stderr and ends with 1.
import json
import sys
import urllib.request

session, mode, script, *arguments = sys.argv[1:]
request = urllib.request.Request(
    f"{session}/execute/{mode}",
    data=json.dumps({"script": script, "args": arguments}).encode(),
    headers={"Content-Type": "application/json"},
    method="POST",
)
try:
    with urllib.request.urlopen(request, timeout=120) as response:
        value = json.load(response)["value"]
except urllib.error.HTTPError as error:
    print(error.read().decode(errors="replace"), file=sys.stderr)
    sys.exit(1)
except (OSError, ValueError) as error:
    print(error, file=sys.stderr)
    sys.exit(1)
print(value if isinstance(value, str) else json.dumps(value))

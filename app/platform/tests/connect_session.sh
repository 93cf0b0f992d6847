#!/bin/bash
# Runs inside an Xvfb display and a session bus of its own: the real program
# connects all six agent apps through the page's commands, each entry it
# wrote is started the way its app would start it and must list the meeting
# tools, then every app is disconnected again. What went wrong is listed in
# OUT_DIR/problems; the tools each entry offered go to OUT_DIR/tools-<id>.
# Usage: connect_session.sh CORVANE OUT_DIR
set -u
corvane=$1
out=$2
log=$CORVANE_DATA_DIR/logs/app.log
here=$(dirname "$0")
. "$here/session_children.sh"
. "$here/session_waits.sh"
. "$here/session_page.sh"

clients="claude_code claude_desktop codex cursor vscode windsurf"

config_of() {  # client id: the file its entry goes to in this sandbox
  case $1 in
    claude_code) echo "$HOME/.claude.json" ;;
    claude_desktop) echo "$XDG_CONFIG_HOME/Claude/claude_desktop_config.json" ;;
    codex) echo "$HOME/.codex/config.toml" ;;
    cursor) echo "$HOME/.cursor/mcp.json" ;;
    vscode) echo "$XDG_CONFIG_HOME/Code/User/mcp.json" ;;
    windsurf) echo "$HOME/.config/devin/mcp_config.json" ;;
  esac
}

# The app's entry of a client's file as JSON ("null" when there is none).
entry_of() {  # client id
  local file
  file=$(config_of "$1")
  case $1 in
    codex) python3 -c 'import json,sys,tomllib; print(json.dumps(tomllib.load(open(sys.argv[1],"rb")).get("mcp_servers",{}).get("orvek")))' "$file" ;;
    vscode) jq -c '.servers.orvek' "$file" ;;
    *) jq -c '.mcpServers.orvek' "$file" ;;
  esac
}

start_console_shown

for client in $clients; do
  page_command connect_agent_client "{\"client\":\"$client\"}" >/dev/null
  wait_until "[ \"\$(entry_of $client 2>/dev/null)\" != null ] && [ -n \"\$(entry_of $client 2>/dev/null)\" ]" 50
  entry=$(entry_of "$client" 2>/dev/null)
  if [ -z "$entry" ] || [ "$entry" = null ]; then
    problem "connecting $client wrote no entry"
    continue
  fi
  command=$(jq -r '.command' <<<"$entry")
  args=$(jq -c '.args' <<<"$entry")
  timeout 60 node "$here/../../tests/mcp_client/list_tools_once.mjs" "$command" "$args" >"$out/tools-$client" 2>"$out/tools-$client.err" ||
    problem "the server of $client's entry ($command $args) listed no tools: $(cat "$out/tools-$client.err")"
done

for client in $clients; do
  page_command disconnect_agent_client "{\"client\":\"$client\"}" >/dev/null
  wait_until "[ \"\$(entry_of $client 2>/dev/null)\" = null ]" 50
  [ "$(entry_of "$client" 2>/dev/null)" = null ] || problem "disconnecting $client left its entry"
done

kill -TERM "$program"
wait "$program"

#!/bin/bash
# A stand-in for the Claude Code program in the hand-off roads. It notes how
# it was started (process group, standard input, working folder, PATH) in
# seen.txt beside itself, reads its --mcp-config with jq, starts the server
# named there (the real `corvane mcp` with the job's claim), claims the job
# of its prompt with get_handoff, finishes it with complete_handoff, and ends
# with the stream-json result line of a successful run.
set -u
here=$(dirname "$0")
seen=$here/seen.txt
: >"$seen"
note() { echo "$*" >>"$seen"; }

group=$(cut -d' ' -f5 "/proc/$$/stat")
[ "$group" = "$$" ] && note "own group" || note "group $group of $$"
note "input $(readlink /proc/$$/fd/0)"
note "cwd $(pwd -P)"
note "path first ${PATH%%:*}"

config="" prompt=""
while [ $# -gt 0 ]; do
  case $1 in
    --mcp-config) config=$2; shift ;;
    -p) prompt=$2; shift ;;
  esac
  shift
done
job=$(sed -n 's/.*hand-off job \([0-9A-Z]*\)\..*/\1/p' <<<"$prompt")
[ -n "$job" ] || { note "no job in the prompt: $prompt"; exit 2; }

command=$(jq -r '.mcpServers.corvane.command' "$config")
mapfile -t args < <(jq -r '.mcpServers.corvane.args[]' "$config")
coproc MCP { "$command" "${args[@]}" 2>>"$here/mcp.err"; }

send() { printf '%s\n' "$1" >&"${MCP[1]}"; }
# The answer to request $1; notifications before it are passed over.
answer() {
  local line
  while read -r -t 30 line <&"${MCP[0]}"; do
    [ "$(jq -r '.id // empty' <<<"$line")" = "$1" ] && { echo "$line"; return 0; }
  done
  return 1
}
# The JSON text a tool call gave, or nothing when it was refused.
tool_text() {
  jq -r 'if .result.isError then empty else .result.content[0].text end' <<<"$1"
}

send '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"fake-claude","version":"1"}}}'
answer 1 >/dev/null || { note "no answer to initialize"; exit 3; }
send '{"jsonrpc":"2.0","method":"notifications/initialized"}'

send "$(jq -cn --arg job "$job" '{jsonrpc:"2.0",id:2,method:"tools/call",params:{name:"get_handoff",arguments:{job_id:$job}}}')"
got=$(tool_text "$(answer 2)")
claim=$(jq -r '.claim // empty' <<<"$got" 2>/dev/null)
[ -n "$claim" ] && note "get_handoff claimed" || { note "get_handoff refused: $got"; exit 4; }

send "$(jq -cn --arg job "$job" --arg claim "$claim" \
  '{jsonrpc:"2.0",id:3,method:"tools/call",params:{name:"complete_handoff",arguments:{job_id:$job,status:"done",claim:$claim,note:"Handled by the fake"}}}')"
done_text=$(tool_text "$(answer 3)")
[ -n "$done_text" ] && note "complete_handoff done" || { note "complete_handoff refused"; exit 5; }

eval "exec ${MCP[1]}>&-"
wait "$MCP_PID"
echo '{"type":"result","subtype":"success","is_error":false,"session_id":"fake-session-7","total_cost_usd":0.42}'

# Waits shared by the session scripts, which source this file after setting
# `log` (the program's log file) and `db` (its library); page_shows also
# needs `out` and `page_text` (session_page.sh).
#
# wait_until, wait_for_log and wait_for_sql take the process id of the
# program whose work they wait for as a last, optional argument: once it has
# ended, what it was to do will never come, and the wait ends at once.

# Whether a process has ended (a child not yet waited for stays as a zombie).
process_ended() {  # pid
  [ ! -e "/proc/$1" ] || grep -q '^State:.Z' "/proc/$1/status" 2>/dev/null
}

wait_until() {  # command, tries of 100 ms, pid, what it waits for (named when the program ended)
  for _ in $(seq 1 "$2"); do
    eval "$1" && return 0
    if [ -n "${3:-}" ] && process_ended "$3"; then
      eval "$1" && return 0
      declare -F problem >/dev/null && problem "the program ended while the road waited for ${4:-$1}"
      return 1
    fi
    sleep 0.1
  done
  return 1
}

wait_for_log() {  # pattern, tries of 100 ms, pid
  local awaited_line=$1
  wait_until 'grep -q -- "$awaited_line" "$log" 2>/dev/null' "$2" "${3:-}" "the log line $1"
}

wait_for_sql() {  # query whose answer must be non-empty, tries of 100 ms, pid
  local awaited_answer=$1
  wait_until '[ -n "$(sqlite3 "$db" "$awaited_answer" 2>/dev/null)" ]' "$2" "${3:-}" "an answer to $1"
}

# Copies the page's text into out/page.txt until it holds every text.
page_shows() {  # tries of 500 ms, texts...
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    page_text >"$out/page.txt"
    local all=1
    for text in "$@"; do grep -qF -- "$text" "$out/page.txt" || all=0; done
    [ $all = 1 ] && return 0
    sleep 0.5
  done
  return 1
}

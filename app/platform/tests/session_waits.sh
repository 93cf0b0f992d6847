# Waits shared by the session scripts, which source this file after setting
# `log` (the program's log file) and `db` (its library); page_shows also
# needs `out` and `page_text` (session_page.sh).

wait_until() {  # command, tries of 100 ms
  for _ in $(seq 1 "$2"); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

wait_for_log() {  # pattern, tries of 100 ms
  for _ in $(seq 1 "$2"); do
    grep -q -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

wait_for_sql() {  # query whose answer must be non-empty, tries of 100 ms
  for _ in $(seq 1 "$2"); do
    [ -n "$(sqlite3 "$db" "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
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

# Waits shared by the session scripts, which source this file after setting
# `log` (the program's log file) and `db` (its library).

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

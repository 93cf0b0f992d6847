# The start every session script shares, sourced after setting `out`:
# `problem` lists what went wrong in $out/problems, and the programs a road
# starts (their pids added to `children`) are stopped when the script exits.
children=()

problem() { echo "$*" >>"$out/problems"; }

stop_children() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null; done
  children=()
}
trap stop_children EXIT

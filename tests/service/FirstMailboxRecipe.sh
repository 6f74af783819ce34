#!/usr/bin/env bash
# Follows the README's first-mailbox recipe as a newcomer does: its settings
# block is replaced by the test's values, every other block runs as written,
# from a folder that is not the checkout. Where the newcomer keeps a console
# open, the service runs in the background; their Ctrl+C is a SIGINT. Run it
# in a PID namespace of its own, so that pidof finds no other KavrinSrv.
#
#   FirstMailboxRecipe.sh README SETTINGS START-FOLDER CYCLE-END-TEXT
#
# CYCLE-END-TEXT is the log text that ends a cycle.
#
# Exits 0 once the service, configured by the recipe, has run the cycle the
# recipe starts and has stopped again; the test then looks at what Exchange
# and the mailbox got.
set -euo pipefail
readme=$1 settings=$2 start_folder=$3 cycle_end=$4
starter=""

# The indented code block after "<!-- recipe: NAME -->", without its indent.
block() {
  awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    !found { next }
    /^    / { inside = 1; print substr($0, 5); next }
    /^$/ { if (inside) print ""; next }
    { exit }
  ' "$readme"
}

# The names a settings text assigns.
assigned() { sed -nE 's/^(export +)?([A-Za-z_][A-Za-z0-9_]*)=.*/\2/p' | sort; }

# wait_for SECONDS WHAT COMMAND...: polls until the command succeeds.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if [ -n "$starter" ] && ! kill -0 "$starter" 2>/dev/null; then
      echo "recipe: the start command ended while waiting for $what" >&2
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "recipe: no $what within $seconds s" >&2
      [ -f "$KAVRIN_HOME/KavrinSrv.log" ] && tail -n 30 "$KAVRIN_HOME/KavrinSrv.log" >&2
      return 1
    fi
    sleep 0.2
  done
}

registry_filled() {
  [ "$(sqlite3 "$KAVRIN_HOME/registry.db" "SELECT COUNT(*) FROM vals WHERE name = 'FormatVersion'")" -ge 1 ]
}
logged() { grep -qF "$1" "$KAVRIN_HOME/KavrinSrv.log"; }
running() { pidof KavrinSrv; }
stopped() { ! pidof KavrinSrv; }

# Ctrl+C in the newcomer's console.
stop_service() {
  kill -INT "$(pidof KavrinSrv)"
  starter=""
  wait_for 60 "stop of the service" stopped
  wait
}

for name in settings start registry cycle; do
  [ -n "$(block "$name")" ] || { echo "recipe: the README has no block \"$name\"" >&2; exit 1; }
done
if ! diff <(block settings | assigned) <(assigned < "$settings") >&2; then
  echo "recipe: the README's settings and the test's name different values" >&2
  exit 1
fi

cd "$start_folder"
source "$settings"

eval "$(block start)" &
starter=$!
wait_for 300 "filled registry after the first start" registry_filled
wait_for 30 "running service" running
stop_service

eval "$(block registry)"

eval "$(block start)" &
starter=$!
wait_for 60 "control socket of the second start" test -S "$KAVRIN_HOME/KavrinControl"
eval "$(block cycle)"
wait_for 120 "end of the cycle" logged "$cycle_end"
stop_service

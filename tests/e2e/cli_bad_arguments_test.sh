#!/usr/bin/env bash
# Hostile arguments and paths: each one ends velmira-cli with a non-zero exit and a
# message naming the problem, never a hang (a case still running after 20 s), an abort or
# a silent run, and leaves nothing behind (no folder named after a bad count).
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ln -s loop loop                        # a link to itself
mkdir disks models
ln -s d.vsd disks/d.vsd                # a disk file that is a link loop
ln -s m.ini models/m.ini               # a model file that is a link loop

# expected message (grep -E) | arguments
cases=$(cat <<'TABLE'
--simulate takes 0..16|run --workdir station --simulate -1
--simulate takes 0..16|run --workdir station --simulate 17
--simulate takes 0..16|run --workdir station --simulate +99
--clock-scale.*from 0.01 to 10000|run --workdir station --simulate 0 --clock-scale 0
--clock-scale.*from 0.01 to 10000|run --workdir station --simulate 0 --clock-scale -2
--clock-scale.*from 0.01 to 10000|run --workdir station --simulate 0 --clock-scale nan
--clock-scale.*from 0.01 to 10000|run --workdir station --simulate 0 --clock-scale inf
--clock-scale.*from 0.01 to 10000|run --workdir station --simulate 0 --clock-scale 1e19
--run-for.*from 0 to 1000000|run --workdir station --simulate 0 --auto-start --run-for nan
--run-for.*from 0 to 1000000|run --workdir station --simulate 0 --auto-start --run-for inf
--plug.*0..86400 seconds, got "1@nan"|run --workdir station --simulate 0 --plug 1@nan
--plug.*0..86400 seconds, got "1@inf"|run --workdir station --simulate 0 --plug 1@inf
--plug.*0..86400 seconds, got "1@-1"|run --workdir station --simulate 0 --unplug 1@-1
--simulate loop: cannot use the folder loop|run --workdir station --simulate loop
disks/d.vsd is not a disk file|run --workdir station --simulate disks
--simulate.*loop|info --workdir station --simulate loop
no disk files .* or disk models .* in models|info --workdir station --simulate models
no model "m" in models|sim create m x.vsd --models models
TABLE
)
while IFS='|' read -r expected args; do
  set +e
  # shellcheck disable=SC2086  # the arguments are split on purpose
  timeout 20 "$cli" $args >out.txt 2>err.txt
  rc=$?
  set -e
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ] || [ "$rc" -ge 128 ]; then
    echo "velmira-cli $args: exit $rc (expected a refusal)"; cat err.txt; exit 1
  fi
  grep -Eq -- "$expected" err.txt out.txt || { echo "velmira-cli $args: no \"$expected\":"; cat err.txt; exit 1; }
done <<<"$cases"
for name in -1 17 +99; do
  [ ! -e "$name" ] || { echo "a folder named $name was made"; exit 1; }
done

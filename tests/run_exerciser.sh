#!/usr/bin/env bash
# run_exerciser.sh CPM_RUN PROGRAM.com EXPECTED_FAILURES
# Runs a Z80 exerciser and passes when every test prints "OK", except the
# tests named in EXPECTED_FAILURES (one name per line, "#" starts a comment),
# which must fail. Exits 77 (skipped) when the program is not there.
# CPC_RUN_PREFIX, when set, goes before CPM_RUN (a cross build's emulator).
set -u
cpm_run=$1 program=$2 expected=$3
prefix=${CPC_RUN_PREFIX:-}
if [ ! -f "$program" ]; then
  echo "SKIP: $program not found (the exercisers live in ../shared/z80)"
  exit 77
fi
# shellcheck disable=SC2086  # the prefix is a command and its arguments
out=$($prefix "$cpm_run" "$program") || { echo "$out"; echo "cpm_run failed"; exit 1; }
out=$(tr -d '\r' <<<"$out")  # CP/M line ends carry carriage returns
echo "$out"
status=0
ok=$(grep -c '\.\.  *OK$' <<<"$out")
failed=$(grep 'ERROR' <<<"$out" | sed 's/\.\.\..*//' | sed 's/[[:space:]]*$//')
allowed=$(grep -v '^#' "$expected" 2>/dev/null | sed 's/[[:space:]]*$//' | grep -v '^$')
while IFS= read -r name; do
  [ -z "$name" ] && continue
  if ! grep -qxF "$name" <<<"$allowed"; then echo "UNEXPECTED FAILURE: $name"; status=1; fi
done <<<"$failed"
while IFS= read -r name; do
  [ -z "$name" ] && continue
  if ! grep -qxF "$name" <<<"$failed"; then echo "EXPECTED FAILURE PASSED (update the list): $name"; status=1; fi
done <<<"$allowed"
grep -q 'Tests complete' <<<"$out" || { echo "the exerciser did not complete"; status=1; }
[ "$ok" -gt 0 ] || { echo "no test reported OK"; status=1; }
echo "$ok tests OK"
exit $status

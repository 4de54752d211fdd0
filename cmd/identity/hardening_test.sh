#!/usr/bin/env bash
# Checks that the built executable keeps its hardening: relocations resolved at start-up
# (BIND_NOW) and then read-only (GNU_RELRO), and, in the project's own objects, stack canaries
# and, on x86-64, control-flow landing pads. Prints one line per check; fails if any fails.
# Usage: hardening_test.sh EXECUTABLE LIBRARY...
set -uo pipefail
executable=$1
shift
failed=0

Check() {  # Check DESCRIPTION COMMAND...: reports whether the command succeeds
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failed=1
  fi
}

dynamic=$(readelf -dW "$executable") || exit 1
segments=$(readelf -lW "$executable") || exit 1
header=$(readelf -hW "$executable") || exit 1

Check "$executable binds now (FLAGS BIND_NOW or FLAGS_1 NOW)" \
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*Flags:.* NOW' <<<"$dynamic"
Check "$executable has a GNU_RELRO segment" grep -qE '^ *GNU_RELRO ' <<<"$segments"

for library in "$@"; do
  symbols=$(nm "$library") || exit 1
  Check "$library calls __stack_chk_fail" grep -qE ' U __stack_chk_fail$' <<<"$symbols"
  if grep -qE 'Machine: +Advanced Micro Devices X86-64' <<<"$header"; then
    # Every object compiled with -fcf-protection carries the IBT and SHSTK property.
    notes=$(readelf -nW "$library") || exit 1
    objects=$(grep -c '^File: ' <<<"$notes")
    marked=$(grep -cE 'x86 feature: IBT, SHSTK' <<<"$notes")
    Check "$library: all $objects objects marked IBT, SHSTK ($marked are)" \
      test "$objects" -gt 0 -a "$objects" -eq "$marked"
  fi
done
exit "$failed"

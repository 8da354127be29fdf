#!/bin/sh
# Checks that a stack overflow in a driver target, in the middle of an
# input's run of the driver, is reported as AddressSanitizer reports it (its
# handler, on its alternate stack, stays the driver's start-up) and ends the
# target with a failure status: PROBE is driver_overflow_probe, run on one
# input in a new directory under WORK_DIR.
#   driver_overflow_check.sh PROBE WORK_DIR
set -u
probe=$1
mkdir -p "$2" || exit 1
work=$(mktemp -d "$2/run.XXXXXX") || exit 1
cd "$work" || exit 1
printf 'x' > input
"$probe" -runs=1 input > log 2>&1
status=$?
if [ "$status" -eq 0 ] || ! grep -q 'every handler kept' log ||
   ! grep -q 'ERROR: AddressSanitizer: stack-overflow' log; then
  echo "status $status:"
  tail -30 log
  exit 1
fi

#!/bin/sh
# ctest's emulator for the cross-built suites: runs one test program under Wine. QtTest on Windows writes its
# report to the debugger unless it has a console, so a suite (tst_*) writes it to a file that is shown here.
program="$1"
shift
case "$(basename "$program")" in
tst_*)
    # Each suite starts from empty settings, as under Linux each has its own settings folder.
    wine reg delete 'HKCU\Software\Veltrance, Inc.' /f </dev/null >/dev/null 2>&1
    report="$(mktemp)"
    wine "$program" "$@" -o "$(winepath -w "$report")",txt </dev/null
    status=$?
    cat "$report"
    rm -f "$report"
    exit $status
    ;;
*) exec wine "$program" "$@" </dev/null ;;
esac

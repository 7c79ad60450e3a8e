#!/usr/bin/env bash
# Completes a table of command lines with the bash completion of lumatrolctl, lumatrol-hub, lumatrol-sim,
# lumatrol-driver and lumatrol-tango, the way bash-completion loads it, against the built programs, and compares
# the words offered.
#
#   check_completion.sh COMPLETION_FILE PROGRAM_DIR...
set -euo pipefail

completion="$1"
shift
for dir in "$@"; do
    PATH="$(cd "$dir" && pwd):$PATH"
done
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=packaging/bash-completion/lumatrol.bash
source "$completion"

# File names are completed in a folder of known contents.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir data
touch run.csv notes.txt

# Completes LINE with the cursor at its end; the words offered, sorted, on one line.
offered() {
    local line="$1"
    COMP_LINE="$line"
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local function
    function="$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')"
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

# is: exactly these words; has: at least these (the programs may gain options).
cases=(
    "is|lumatrolctl |check diff identify meas monitor ramp restore set snapshot status"
    "is|lumatrolctl --host 127.0.0.1:2101 --timeout 500 |check diff identify meas monitor ramp restore set snapshot status"
    "is|lumatrolctl --ho|--host"
    "has|lumatrolctl --|--count --duration --format --help --host --influx-url --interval --json --output --serial
        --timeout --verify --version"
    "is|lumatrolctl --serial /dev/ttyACM0 set |amplitude beam frequency int-gain loop optical phase phase-gain
        prop-gain rf-gain rf-level tune"
    "is|lumatrolctl set rf-|rf-gain rf-level"
    "is|lumatrolctl set loop |closed open"
    "is|lumatrolctl --host 127.0.0.1 set beam f|first"
    "is|lumatrolctl set beam |first zero"
    "is|lumatrolctl set tune |off"
    "is|lumatrolctl set optical |"
    "is|lumatrolctl set loop open |"
    "is|lumatrolctl meas |"
    "is|lumatrolctl ramp rf-|rf-gain rf-level"
    "is|lumatrolctl restore r|run.csv"
    "is|lumatrolctl snapshot |data notes.txt run.csv"
    "is|lumatrolctl diff run.csv |"
    "is|lumatrolctl diff run.csv --tolerance op|optical="
    "is|lumatrolctl monitor --output r|run.csv"
    "is|lumatrolctl monitor --output=r|run.csv"
    "is|lumatrolctl monitor --output |data notes.txt run.csv"
    "is|lumatrolctl monitor --format j|jsonl"
    "is|lumatrolctl monitor --format |csv influx jsonl"
    "is|lumatrolctl monitor --interval |"
    "is|lumatrolctl monitor --count 3 --ou|--output"
    "is|lumatrolctl check --alarm-|--alarm-band --alarm-delay --alarm-hysteresis"
    "has|lumatrolctl -H 127.0.0.1 -t 5 |check identify meas monitor set status"
    "is|lumatrolctl -H 127.0.0.1 check -w |"
    "has|lumatrol-hub |--control --format --help --influx-url --listen --max-clients --record --serial --unit --version"
    "is|lumatrol-hub --record |data notes.txt run.csv"
    "is|lumatrol-hub --serial /dev/ttyACM0 --record n|notes.txt"
    "is|lumatrol-hub --record run.csv --format |csv influx jsonl"
    "is|lumatrol-hub --max-clients |"
    "is|lumatrol-sim --drop|--drop-after"
    "is|lumatrol-sim --log |data notes.txt run.csv"
    "is|lumatrol-driver --rec|--record"
    "is|lumatrol-tango --|--help --version"
)

failures=0
for case in "${cases[@]}"; do
    IFS='|' read -r mode line expected <<<"$(tr -s ' \n' ' ' <<<"$case")"
    expected="${expected% }"
    got="$(offered "$line")"
    if [[ $mode == is ]]; then
        [[ $got == "$expected" ]] && continue
    else
        missing="$(comm -23 <(tr ' ' '\n' <<<"$expected" | sort) <(tr ' ' '\n' <<<"$got" | sort) | xargs)"
        [[ -z $missing ]] && continue
    fi
    echo "FAIL: '$line' offered '$got', expected ($mode) '$expected'" >&2
    failures=$((failures + 1))
done
((failures == 0)) || exit 1
echo "PASS: ${#cases[@]} command lines complete as expected"

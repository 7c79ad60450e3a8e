# shellcheck shell=bash
# Bash completion for lumatrolctl, lumatrol-hub, lumatrol-sim, lumatrol-driver and lumatrol-tango.
#
# The options, lumatrolctl's commands, the settings of "set" and the words they take ("open", "closed", "off",
# ...) are read from the program's own --help at each completion, so the completion follows the program. After
# an option whose value is a FILE or PATH it completes file names, after --format the record formats.

# The program's --help; the panel gives it without a display.
_lumatrol_help()
{
    QT_QPA_PLATFORM=offscreen LC_ALL=C "$1" --help 2>/dev/null
}

# The rows of the help's indented table under the line that starts with $2, up to the next blank line.
_lumatrol_table()
{
    awk -v heading="$2" 'index($0, heading) == 1 { inside = 1; next }
        inside && /^$/ { exit }
        inside' <<<"$1"
}

# One line per option of the help (-H and --host alike): the option, then the placeholder of its value (FILE,
# MS, ...) if any.
_lumatrol_options()
{
    _lumatrol_table "$1" "Options:" | awk '/^  -/ {
        names = $0
        sub(/^ +/, "", names)
        sub(/  .*/, "", names)
        value = ""
        if (match(names, /<[^>]*>/))
            value = substr(names, RSTART + 1, RLENGTH - 2)
        n = split(names, words, /,? /)
        for (i = 1; i <= n; i++)
            if (words[i] ~ /^-/)
                print words[i], value
    }'
}

# The words a setting of lumatrolctl's "set" takes besides numbers: those on either side of an "or" in its
# range ("open or closed", "1 to 100 % or off").
_lumatrol_setting_words()
{
    _lumatrol_table "$1" "Settings of set" | awk -F '  +' -v name="$2" '$2 == name {
        n = split($3, words, " ")
        for (i = 1; i <= n; i++)
            if (words[i] == "or") {
                if (words[i - 1] ~ /^[a-z]+$/) print words[i - 1]
                if (words[i + 1] ~ /^[a-z]+$/) print words[i + 1]
            }
    }'
}

_lumatrol()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    local help options
    help="$(_lumatrol_help "$1")"
    options="$(_lumatrol_options "$help")"

    if [[ $prev == -* ]]; then
        local value
        value="$(awk -v option="$prev" '$1 == option { print $2 }' <<<"$options")"
        case $value in
        FILE | PATH)
            _filedir
            return
            ;;
        FORMAT)
            mapfile -t COMPREPLY < <(compgen -W 'csv jsonl influx' -- "$cur")
            return
            ;;
        SETTING=VALUE)
            mapfile -t COMPREPLY < <(compgen -S = -W "$(_lumatrol_table "$help" "Settings of set" |
                awk '{ print $1 }')" -- "$cur")
            compopt -o nospace
            return
            ;;
        ?*) return ;; # a number, an address or a URL: nothing to offer
        esac
    fi
    $split && return

    if [[ $cur == -* || ${1##*/} != lumatrolctl ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(awk '{ print $1 }' <<<"$options")" -- "$cur")
        return
    fi

    # lumatrolctl: the words before this one that are not options or their values.
    local positional=() i word
    for ((i = 1; i < cword; i++)); do
        word="${words[i]}"
        if [[ $word == --*=* ]]; then
            continue
        elif [[ $word == -* ]]; then
            [[ -n "$(awk -v option="$word" '$1 == option { print $2 }' <<<"$options")" ]] && ((i++))
            continue
        fi
        positional+=("$word")
    done

    local candidates=""
    if ((${#positional[@]} == 0)); then
        candidates="$(_lumatrol_table "$help" "Commands:" | awk '/^  [^ ]/ { print $1 }')"
    elif [[ ${positional[0]} =~ ^(set|ramp)$ && ${#positional[@]} == 1 ]]; then
        candidates="$(_lumatrol_table "$help" "Settings of set" | awk '{ print $1 }')"
    elif [[ ${positional[0]} == set && ${#positional[@]} == 2 ]]; then
        candidates="$(_lumatrol_setting_words "$help" "${positional[1]}")"
    elif [[ ${positional[0]} =~ ^(snapshot|restore|diff)$ && ${#positional[@]} == 1 ]]; then
        _filedir
        return
    fi
    mapfile -t COMPREPLY < <(compgen -W "$candidates" -- "$cur")
}
complete -F _lumatrol lumatrolctl lumatrol-hub lumatrol-sim lumatrol-driver lumatrol-tango

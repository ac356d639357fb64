#!/usr/bin/env bash
# The manual page and the completions of ravelmont-verify, as they were made from its help text:
# man -l renders the page with its sections and every option; bash completes every option, files
# after --log and folders after --out; `cmake --install` puts all three where man and the shells
# look.
#   man_and_completion_test.sh PROGRAM MAN_PAGE BASH_COMPLETION BUILD_DIR
set -uo pipefail
program=$1 page=$2 completion=$3 build=$4
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every option --help lists, long and short.
mapfile -t options < <("$program" --help | sed -n 's/^  \(-[A-Za-z], \)\{0,1\}\(--[a-z-]*\).*/\1\2/p' |
    tr ',' '\n' | tr -d ' ' | sed '/^$/d' | sort -u)
[ "${#options[@]}" -ge 25 ] || fail "--help lists ${#options[@]} options: ${options[*]}"

# The page as man shows it.
rendered=$(MANWIDTH=100 man -l "$page" 2>"$work/man.err" | col -b)
[ -s "$work/man.err" ] && fail "man -l complains: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES ENVIRONMENT FILES; do
    grep -q "^$section\$" <<<"$rendered" || fail "no section $section"
done
grep -q '^       ravelmont-verify - verify the e-mail addresses' <<<"$rendered" || fail "NAME: $(grep -A1 '^NAME' <<<"$rendered")"
grep -q '^       ravelmont-verify \[options\] LIST\.\.\.' <<<"$rendered" || fail "SYNOPSIS"
options_text=$(sed -n '/^OPTIONS$/,/^ENVIRONMENT$/p' <<<"$rendered")
for option in "${options[@]}"; do
    grep -q -- "^       $option\b\|, $option\b" <<<"$options_text" || fail "OPTIONS does not list $option"
done
grep -q '^       --cacert FILE$' <<<"$options_text" || fail "--cacert FILE is not a term of its own"
grep -q '^       3      the service or the proxy' <<<"$rendered" || grep -q '^       3  ' <<<"$rendered" ||
    fail "EXIT STATUS: $(sed -n '/^EXIT STATUS$/,/^EXAMPLES$/p' <<<"$rendered")"
# Every exit status of the README's table, with what it means, in --help and in the page.
help_statuses=$("$program" --help | sed -n '/^Exit status:$/,/^Examples:$/p' | tr -s ' \t\n' ' ')
page_statuses=$(sed -n '/^EXIT STATUS$/,/^EXAMPLES$/p' <<<"$rendered" | tr -s ' \t\n' ' ')
for meaning in '0 the run completed' '1 the run was stopped' '2 bad usage' '--quiet with --verbose' \
    '3 the service or the proxy' 'left unanswered' '"unanswered"' '4 a file or an output' \
    '5 another run holds the result folder'; do
    grep -qF -- "$meaning" <<<"$help_statuses" || fail "--help's exit statuses lack: $meaning"
    grep -qF -- "$meaning" <<<"$page_statuses" || fail "the page's EXIT STATUS lacks: $meaning"
done
grep -q 'zcat customers.csv.gz | ravelmont-verify --url https://verify.example.com -' <<<"$rendered" ||
    fail "EXAMPLES lost a command"

# Bash completion, as bash would ask for it.
complete_words() {
    bash --norc --noprofile -c '
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _ravelmont_verify
        printf "%s\n" "${COMPREPLY[@]}"' complete "$completion" "$@"
}
offered=$(complete_words ravelmont-verify - | sort -u)
for option in "${options[@]}"; do
    grep -qx -- "$option" <<<"$offered" || fail "bash does not complete $option"
done
[ "$(complete_words ravelmont-verify --ca)" = "$(printf '%s\n' --cacert --capath)" ] ||
    fail "--ca completes to: $(complete_words ravelmont-verify --ca)"
mkdir -p "$work/results folder" && touch "$work/list.csv"
(cd "$work" && [ "$(complete_words ravelmont-verify --out '')" = "results folder" ]) ||
    fail "--out completes to: $(cd "$work" && complete_words ravelmont-verify --out '')"
(cd "$work" && complete_words ravelmont-verify --log l | grep -qx list.csv) || fail "--log does not complete files"
[ -z "$(complete_words ravelmont-verify --threads '')" ] || fail "--threads completes to something"
bash -n "$completion" || fail "the bash completion is no valid bash"

# Installed where man and the shells look under the prefix.
if cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
    for file in share/man/man1/ravelmont-verify.1.gz share/bash-completion/completions/ravelmont-verify \
        share/zsh/site-functions/_ravelmont-verify bin/ravelmont-verify; do
        [ -s "$work/prefix/$file" ] || fail "cmake --install does not install $file"
    done
    MANPATH="$work/prefix/share/man" man ravelmont-verify 2>/dev/null | grep -q 'EXIT STATUS' ||
        fail "man does not find the installed page"
else
    fail "cmake --install: $(cat "$work/install.log")"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "man page and completions: all checks passed"

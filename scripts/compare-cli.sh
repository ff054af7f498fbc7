#!/usr/bin/env bash
# Runs two builds of talmur-motion-cli over the same command lines (help, usage errors, JSON lines
# on ports that are not there) and shows every difference in standard output, standard error or
# exit status. A refactor of the command line should show none.
#   scripts/compare-cli.sh OLD_BINARY NEW_BINARY
set -uo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'acc=on acc-rate=25 acc-range=4\nmag=on mag-rate=20 mag-resolution=full light=on temp=off\n' \
    >"$work/profile.txt"

lines=(
    ""
    "--help"
    "--version"
    "no-such-command"
    "help"
    "-p"
    "info --no-such-option"
    "download acc extra"
    "erase"
    "erase nonsense -p /nonexistent/tty0"
    "verify"
    "configure --help"
    "deploy"
    "deploy --profile /nonexistent/profile.ini -p /nonexistent/tty0"
    "deploy --profile /nonexistent/profile.ini --plan /nonexistent/plan.csv --all --json"
    "check --plan /nonexistent/plan.csv -p /nonexistent/tty0 --json"
    "check --plan /nonexistent/plan.csv -p /nonexistent/tty0"
    "deploy --profile PROFILE -p /nonexistent/tty0 -p /nonexistent/tty1 --erase"
    "deploy --profile PROFILE -p /nonexistent/tty0 --erase --yes --json"
    "deploy --profile PROFILE -p /nonexistent/tty0 --set-time"
    "check --profile PROFILE -p /nonexistent/tty0 --json"
    "check --profile PROFILE -p /nonexistent/tty0"
    "sync -p /nonexistent/tty0"
    "sync -p /nonexistent/tty0 --json"
    "download -p /nonexistent/tty0 --json"
    "download acc -p /nonexistent/tty0 -p /nonexistent/tty1"
    "erase -p /nonexistent/tty0 -p /nonexistent/tty1 --yes"
    "erase acc -p /nonexistent/tty0 --json --yes"
    "erase -p /nonexistent/tty0 -p /nonexistent/tty1"
    "set-time -p /nonexistent/tty0 --json"
    "set-time -p /nonexistent/tty0 -p /nonexistent/tty1"
    "info -p /nonexistent/tty0 --json"
    "info -p /nonexistent/tty0 -p /nonexistent/tty1 --json"
    "info -p /nonexistent/tty0"
    "activate -p /nonexistent/tty0 --json"
    "deactivate -p /nonexistent/tty0"
    "state -p /nonexistent/tty0"
    "verify -p /nonexistent/tty0 --json"
    "configure -p /nonexistent/tty0 --json"
    "history"
    "history --json"
    "history 123"
    "fleet"
    "fleet --json"
    "fleet --csv"
    "history-import"
    "ports --ports /nonexistent/tty*"
    "scan --ports /nonexistent/tty* --json"
    "station --once --ports /nonexistent/tty*"
    # The parser's refusals, one of each kind.
    "-x info"
    "info -x"
    "--help=1"
    "info --version=1"
    "info --all=yes"
    "info --json=1 -p /nonexistent/tty0"
    "info --json --json -p /nonexistent/tty0"
    "info --json --csv -p /nonexistent/tty0"
    "info -p"
    "info --port= "
    "info -p/nonexistent/tty0 --json"
    "info --port=/nonexistent/tty0 --json"
    "info --history="
    "info --history"
    "info --ports= --all"
    "info --logger 12,+3"
    "info --logger 12,,3"
    "info --logger=12,12 --ports /nonexistent/tty*"
    "info --all -p /nonexistent/tty0"
    "info --ports /nonexistent/tty* -p /nonexistent/tty0"
    "info -p /nonexistent/tty0 -p /nonexistent/tty0"
    "history 12 13"
    "history +12"
    "history x"
    "download"
    "download nonsense -p /nonexistent/tty0"
    "download acc mag -p /nonexistent/tty0"
    "download acc --from 0 -p /nonexistent/tty0"
    "download acc --from=x -p /nonexistent/tty0"
    "download acc --from 4294967296 -p /nonexistent/tty0"
    "download acc --from"
    "sync acc acc nonsense -p /nonexistent/tty0"
    "configure --acc-rate 7 -p /nonexistent/tty0"
    "configure --acc-rate= -p /nonexistent/tty0"
    "ports -p /nonexistent/tty0"
    "scan --all"
    "fleet --history="
    "verify --json"
    "info --help -x"
    "--version --help"
)
# Every command's own help too.
while read -r command; do
    lines+=("$command --help")
done < <("$new" --help 2>&1 | awk '/^  [a-z-]+ / {print $1}')

run() {
    local binary="$1" line="$2" out="$3"
    rm -rf "$work/home" && mkdir -p "$work/home/Documents"
    line="${line//PROFILE/$work/profile.txt}"
    # shellcheck disable=SC2086
    (cd "$work/home" && HOME="$work/home" timeout 60 "$binary" $line </dev/null >"$out.out" 2>"$out.err"
     echo "$?" >"$out.rc")
}

differences=0
for line in "${lines[@]}"; do
    run "$old" "$line" "$work/old"
    run "$new" "$line" "$work/new"
    for part in out err rc; do
        if ! cmp -s "$work/old.$part" "$work/new.$part"; then
            echo "== talmur-motion-cli $line ($part)"
            diff "$work/old.$part" "$work/new.$part" | head -20
            differences=$((differences + 1))
        fi
    done
done
echo "${#lines[@]} command lines, $differences difference(s)"
[ "$differences" -eq 0 ]

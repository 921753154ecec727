#!/usr/bin/env bash
# Runs a program (Quenby, or zerik) on one CLI case and compares what it did
# with the case's expectations, byte for byte.
#
#   run_case.sh CASE_DIR PROGRAM [RUNNER...]
#
# A case directory holds:
#   args     the arguments, one per line
#   stdout   standard output, exact
#   stderr   standard error, exact
#   status   the exit status as the shell sees it
#   output   optional: the bytes the file named in output_name must hold after
#            the run; without it, the run must leave the directory as it found it
#   removed  optional: the name of a file that setup made and the run must remove
#   stdout_binary  optional, empty: standard output carries bytes, not text
#            (no carriage returns to expect on Windows)
#   setup    optional: bash run in the scratch directory first; it may create
#            files, set ARGS (an array, in place of args) and PREFIX (an array,
#            a command to run Quenby under) and CLEANUP (a command run at the
#            end, outside the scratch directory), or set SKIP to a reason why
#            the case cannot run here (exit status 77, which CTest counts as
#            skipped); a case that needs file modes to stop the program calls
#            run_unprivileged
# RUNNER, when given, runs the program (an emulator, say). WINDOWS=1 says the
# program is a Windows build: its console's text mode writes a carriage
# return before each line feed, and setup may take that into account.
# MERGED=1 runs the program with both streams into one log, as `>log 2>&1`
# does, which must hold the expected standard output followed by the
# expected standard error: for cases whose messages all come at the end.
set -u
case_dir=$(cd "$1" && pwd)
quenby=$2
shift 2
runner=("$@")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)

scratch=$(mktemp -d)
CLEANUP=
trap 'cd /; eval "$CLEANUP"; chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch" "$scratch".{out,err,want,merged}' EXIT
chmod 0777 "$scratch"
cd "$scratch" || exit 1

ARGS=()
PREFIX=()
SKIP=

# File modes do not stop root: as root, the program runs as nobody, who must
# be able to reach it and its library. A tree under a private folder (root's
# home, say) is out of nobody's reach, and the case is skipped.
# shellcheck disable=SC2317 # called by the setup scripts
run_unprivileged() {
    [ "$(id -u)" = 0 ] || return 0
    PREFIX=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    "${PREFIX[@]}" "$quenby" >/dev/null 2>&1
    case $? in
    126 | 127) SKIP="nobody, who runs it here in root's place, cannot reach the program" ;;
    esac
}
[ -f "$case_dir/args" ] && mapfile -t ARGS <"$case_dir/args"
if [ -f "$case_dir/setup" ]; then
    # shellcheck source=/dev/null
    EXAMPLES=$examples CASE=$case_dir source "$case_dir/setup" || { echo "setup failed"; exit 1; }
fi
if [ -n "$SKIP" ]; then
    echo "SKIP: $(basename "$case_dir"): $SKIP"
    exit 77
fi

# Every path below the scratch directory with its type, size, mode and checksum.
snapshot() {
    find . -mindepth 1 | sort | while read -r path; do
        echo "$path $(stat -c '%F %s %a' "$path") $([ -f "$path" ] && cksum <"$path" 2>/dev/null)"
    done
}
before=$(snapshot)

if [ "${MERGED:-0}" = 1 ]; then
    "${PREFIX[@]}" "${runner[@]}" "$quenby" "${ARGS[@]}" >"$scratch.out" 2>&1
else
    "${PREFIX[@]}" "${runner[@]}" "$quenby" "${ARGS[@]}" >"$scratch.out" 2>"$scratch.err"
fi
status=$?

failed=0
expect_text() { # name, file produced, expected file
    local want=$3
    if [ "${WINDOWS:-0}" = 1 ] && ! { [ "$1" = stdout ] && [ -f "$case_dir/stdout_binary" ]; }; then
        sed 's/$/\r/' "$3" >"$scratch.want" # every expected text ends in a line feed
        want=$scratch.want
    fi
    if ! cmp -s "$2" "$want"; then
        echo "FAIL: $1 differs (expected, then got):"
        diff <(od -c "$want") <(od -c "$2") | head -40
        failed=1
    fi
}
if [ "${MERGED:-0}" = 1 ]; then
    cat "$case_dir/stdout" "$case_dir/stderr" >"$scratch.merged"
    expect_text "the merged log" "$scratch.out" "$scratch.merged"
else
    expect_text stdout "$scratch.out" "$case_dir/stdout"
    expect_text stderr "$scratch.err" "$case_dir/stderr"
fi

want_status=$(cat "$case_dir/status")
if [ "$status" != "$want_status" ]; then
    echo "FAIL: exit status $status, expected $want_status"
    failed=1
fi

after=$(snapshot)
if [ -f "$case_dir/output" ]; then
    name=$(cat "$case_dir/output_name")
    if ! cmp -s "$name" "$case_dir/output"; then
        echo "FAIL: $name does not hold the expected bytes"
        failed=1
    fi
    before=$(awk -v path="./$name" '$1 != path' <<<"$before")
    after=$(awk -v path="./$name" '$1 != path' <<<"$after")
fi
if [ -f "$case_dir/removed" ]; then
    name=$(cat "$case_dir/removed")
    if [ -e "$name" ] || [ -L "$name" ]; then
        echo "FAIL: $name is still there"
        failed=1
    fi
    before=$(awk -v path="./$name" '$1 != path' <<<"$before")
fi
if [ "$before" != "$after" ]; then
    echo "FAIL: the run changed files it should have left alone:"
    diff <(echo "$before") <(echo "$after")
    failed=1
fi
[ $failed = 0 ] && echo "PASS: $(basename "$case_dir")"
exit $failed

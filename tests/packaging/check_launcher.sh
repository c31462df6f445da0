#!/bin/sh
# The menu launcher with the real game: where the game plays, what it passes on, how it is found.
#   check_launcher.sh LAUNCHER GAME SCRATCH_DIR
set -u
launcher=$1
game=$2
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/work/sub" "$scratch/home"
cp "$launcher" "$scratch/bin/korvantis-launcher"
chmod +x "$scratch/bin/korvantis-launcher"
ln -s "$game" "$scratch/bin/korvantis"
: >"$scratch/not-a-folder"
# A headless run that leaves a picture in the folder it plays in, and ends.
printf '100 screenshot where.png\n200 quit\n' >"$scratch/work/where.script"
cp "$scratch/work/where.script" "$scratch/work/sub/s.script"

failures=0
fail() {
    echo "FAILED [$case_name]: $*"
    failures=$((failures + 1))
}

# run_case NAME EXPECTED_CODE FROM_FOLDER LAUNCHER_PATH ENV_ASSIGNMENTS -- ARGUMENTS...
run_case() {
    case_name=$1
    expected_code=$2
    from=$3
    started_as=$4
    shift 4
    environment=""
    while [ "$1" != "--" ]; do
        environment="$environment $1"
        shift
    done
    shift
    # The leak checker's suppressions, when the game is a sanitizer build.
    [ -n "${LSAN_OPTIONS:-}" ] && environment="$environment LSAN_OPTIONS=$LSAN_OPTIONS"
    output=$(cd "$from" && env -i PATH=/usr/bin:/bin $environment "$started_as" "$@" 2>"$scratch/stderr")
    code=$?
    [ "$code" = "$expected_code" ] || fail "exit code $code, expected $expected_code ($(cat "$scratch/stderr"))"
}

expect_file() {
    [ -f "$1" ] || fail "no $1"
    rm -f "$1"
}

launch=$scratch/bin/korvantis-launcher
work=$scratch/work

run_case "XDG_DATA_HOME is used" 0 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script where.script
expect_file "$scratch/data/korvantis/where.png"

run_case "folder that already exists" 0 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script where.script
expect_file "$scratch/data/korvantis/where.png"

run_case "HOME when XDG_DATA_HOME is unset" 0 "$work" "$launch" \
    "HOME=$scratch/home" -- --headless --script where.script
expect_file "$scratch/home/.local/share/korvantis/where.png"

run_case "relative XDG_DATA_HOME does not count" 0 "$work" "$launch" \
    "XDG_DATA_HOME=relative" "HOME=$scratch/home" -- --headless --script where.script
expect_file "$scratch/home/.local/share/korvantis/where.png"
[ ! -e "$work/relative" ] || fail "a folder was made under the relative path"

run_case "empty XDG_DATA_HOME does not count" 0 "$work" "$launch" \
    "XDG_DATA_HOME=" "HOME=$scratch/home" -- --headless --script where.script
expect_file "$scratch/home/.local/share/korvantis/where.png"

run_case "file names mean files where the player stands" 0 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script sub/s.script --audio out.wav
expect_file "$work/out.wav"
expect_file "$scratch/data/korvantis/where.png"

run_case "and so do file names given with =" 0 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script=sub/s.script --audio=eq.wav
expect_file "$work/eq.wav"

run_case "blanks in arguments survive" 0 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script where.script --audio "my game.wav"
expect_file "$work/my game.wav"

run_case "help needs no data folder" 0 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/help" "HOME=$scratch/home" -- --help
case $output in
"Usage: korvantis"*) ;;
*) fail "the game's usage was not printed" ;;
esac
[ ! -e "$scratch/help" ] || fail "--help made a data folder"

run_case "a file option without its file is left to the game" 2 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script
grep -q "needs a file name" "$scratch/stderr" || fail "the game did not say what is missing"

run_case "data folder that cannot be made" 1 "$work" "$launch" \
    "XDG_DATA_HOME=$scratch/not-a-folder" "HOME=$scratch/home" -- --headless --script where.script
grep -q "cannot use the data folder" "$scratch/stderr" || fail "no message on standard error"

run_case "neither XDG_DATA_HOME nor HOME" 1 "$work" "$launch" -- --headless --script where.script
grep -q "no data folder" "$scratch/stderr" || fail "no message on standard error"

run_case "started by a relative path in its own folder" 0 "$scratch/bin" ./korvantis-launcher \
    "HOME=$scratch/home" -- --version
case $output in
"korvantis "*) ;;
*) fail "the version was not printed: $output" ;;
esac

run_case "started by a relative path from elsewhere" 0 "$work" ../bin/korvantis-launcher \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script where.script
expect_file "$scratch/data/korvantis/where.png"

if [ "$failures" -ne 0 ]; then
    echo "$failures launcher case(s) failed"
    exit 1
fi
echo "all launcher cases passed"

#!/bin/sh
# The menu launcher: where it starts the game and what it passes on, with a stand-in game.
#   check_launcher.sh LAUNCHER SCRATCH_DIR
set -u
launcher=$1
scratch=$2

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/work/sub" "$scratch/home"
cp "$launcher" "$scratch/bin/korvantis-launcher"
chmod +x "$scratch/bin/korvantis-launcher"
# The stand-in prints where it runs and each argument on its own line, and
# ends with a code of its own so that passing it on shows.
cat >"$scratch/bin/korvantis" <<'GAME'
#!/bin/sh
pwd
for argument in "$@"; do printf '%s\n' "$argument"; done
exit 7
GAME
chmod +x "$scratch/bin/korvantis"
: >"$scratch/not-a-folder"

failures=0
fail() {
    echo "FAILED [$case_name]: $*"
    failures=$((failures + 1))
}

# run_case NAME EXPECTED_CODE EXPECTED_OUTPUT ENV_ASSIGNMENTS -- ARGUMENTS...
run_case() {
    case_name=$1
    expected_code=$2
    expected_output=$3
    shift 3
    environment=""
    while [ "$1" != "--" ]; do
        environment="$environment $1"
        shift
    done
    shift
    output=$(cd "$scratch/work" && env -i PATH=/usr/bin:/bin $environment \
        "$scratch/bin/korvantis-launcher" "$@" 2>"$scratch/stderr")
    code=$?
    [ "$code" = "$expected_code" ] || fail "exit code $code, expected $expected_code ($(cat "$scratch/stderr"))"
    [ "$output" = "$expected_output" ] || fail "got:
$output
expected:
$expected_output"
}

nl='
'
run_case "XDG_DATA_HOME is used" 7 "$scratch/data/korvantis" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" --
[ -d "$scratch/data/korvantis" ] || fail "the data folder was not made"

run_case "folder that already exists" 7 "$scratch/data/korvantis${nl}--fullscreen" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --fullscreen

run_case "HOME when XDG_DATA_HOME is unset" 7 "$scratch/home/.local/share/korvantis" \
    "HOME=$scratch/home" --

run_case "relative XDG_DATA_HOME does not count" 7 "$scratch/home/.local/share/korvantis" \
    "XDG_DATA_HOME=relative" "HOME=$scratch/home" --
[ ! -e "$scratch/work/relative" ] || fail "a folder was made under the relative path"

run_case "empty XDG_DATA_HOME does not count" 7 "$scratch/home/.local/share/korvantis" \
    "XDG_DATA_HOME=" "HOME=$scratch/home" --

run_case "file names mean files where the player stands" 7 \
    "$scratch/data/korvantis${nl}--record${nl}$scratch/work/game.txt${nl}--headless${nl}--script${nl}$scratch/work/sub/s.txt${nl}--audio${nl}/tmp/out.wav" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- \
    --record game.txt --headless --script sub/s.txt --audio /tmp/out.wav

run_case "blanks in arguments survive" 7 \
    "$scratch/data/korvantis${nl}--record${nl}$scratch/work/my game.txt${nl}two  words" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --record "my game.txt" "two  words"

run_case "an option that looks like a file name is not rewritten" 7 \
    "$scratch/data/korvantis${nl}--help${nl}game.txt" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --help game.txt

run_case "a file option without its file is left to the game" 7 \
    "$scratch/data/korvantis${nl}--headless${nl}--script" \
    "XDG_DATA_HOME=$scratch/data" "HOME=$scratch/home" -- --headless --script

run_case "data folder that cannot be made" 1 "" \
    "XDG_DATA_HOME=$scratch/not-a-folder" "HOME=$scratch/home" --
grep -q "cannot use the data folder" "$scratch/stderr" || fail "no message on standard error"

run_case "neither XDG_DATA_HOME nor HOME" 1 "" --

if [ "$failures" -ne 0 ]; then
    echo "$failures launcher case(s) failed"
    exit 1
fi
echo "all launcher cases passed"

#!/bin/sh
# The Windows program in a real window under Wine, inside Xvfb, driven by real
# keys through XTest:
#   1. on a machine without a sound device it says so in one line and plays on;
#      its title equals the native program's screenshot of the title; a key
#      leads to the legend page, the next into a game, and Esc ends the program
#      with exit code 0;
#   2. a game lost with Shift held comes to the name entry, the name typed
#      there lands in the score file, and Alt+F4 ends the program with code 0.
#
#   window_under_wine.sh EMULATOR... -- KORVANTIS.EXE SCORE_NAMES.EXE NATIVE_KORVANTIS SCRATCH
set -eu

emulator=
while [ "$1" != "--" ]; do
    emulator="$emulator $1"
    shift
done
shift
game_exe=$1
score_names=$2
native=$3
scratch=$4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ -z "$native" ] || [ ! -x "$native" ]; then
    echo "no native program to take the title's screenshot (configure with -DKORVANTIS_NATIVE_PROGRAM)" >&2
    exit 77
fi
for tool in Xvfb xdotool xwd xwininfo convert compare; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 77; }
done

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# A display of our own, with no window manager: Wine draws the frame itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>display.txt 2>xvfb.log &
xvfb=$!
game=
cleanup() {
    [ -n "$game" ] && kill "$game" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT
for i in $(seq 50); do
    [ -s display.txt ] && break
    sleep 0.1
done
[ -s display.txt ] || fail "Xvfb did not start"
DISPLAY=:$(cat display.txt)
export DISPLAY

# The native program's pictures, three times enlarged as the window shows them.
cat >native.script <<SCRIPT
3000 screenshot $scratch/title-native.png
3500 quit
SCRIPT
mkdir native
(cd native && "$native" --headless --script "$scratch/native.script" --capture-scale 3) ||
    fail "the native program could not take its screenshots"

start_game() { # LOG_NAME ENV...
    name=$1
    shift
    env "$@" SDL_RENDER_DRIVER=software $emulator "$game_exe" --scale 3 --integer-scaling \
        >"$name.out" 2>"$name.err" &
    game=$!
    window=
    for i in $(seq 200); do
        window=$(xdotool search --name '^KORVANTIS$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled KORVANTIS appeared ($(cat "$name.err"))"
    # Wine draws its frame around the picture itself. A window of GL's has the
    # picture in a child window of its own; the software presenter's is the
    # middle of the frame, as large as the native screenshot, the caption above.
    client=$(xwininfo -tree -id "$window" | awk '/child/ { getline; print $1; exit }')
    crop=
    if [ -z "$client" ]; then
        client=$window
        size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
        picture=$(identify -format '%w %h' title-native.png)
        border=$(((${size% *} - ${picture% *}) / 2))
        top=$((${size#* } - ${picture#* } - border))
        [ "$border" -ge 0 ] && [ "$top" -ge 0 ] || fail "the window ($size) is smaller than the picture ($picture)"
        crop="-crop ${picture% *}x${picture#* }+$border+$top +repage"
    fi
    xdotool windowfocus --sync "$window"
}

capture() { # FILE
    # shellcheck disable=SC2086 # the crop is its words
    xwd -silent -id "$client" | convert xwd:- $crop "$1"
}

same_picture() { # A B
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}

wait_for_exit() { # SECONDS
    for i in $(seq $(($1 * 10))); do
        if ! kill -0 "$game" 2>/dev/null; then
            set +e
            wait "$game"
            code=$?
            set -e
            game=
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The title as the native program draws it. A key made before it is drawn is
# taken by the title's first look at the keyboard and does nothing, as in DOS:
# the keys of a test come only once it stands.
wait_for_title() {
    for i in $(seq 30); do
        capture title-window.png
        same_picture title-window.png title-native.png && return 0
        sleep 0.1
    done
    fail "the title in the window differs from the native screenshot (see $scratch)"
}

# ---- 1. No sound device; the title; keys into a game; Esc ----
start_game no-sound WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d"
wait_for_title

xdotool key space
sleep 1
xdotool key space
sleep 1.5
capture play-window.png
kill -0 "$game" 2>/dev/null || fail "the game ended before Esc"
same_picture play-window.png title-window.png && fail "space, space did not start a game"
xdotool key Escape
wait_for_exit 10 || fail "the game did not end on Esc"
[ "$code" = 0 ] || fail "Esc ended the program with code $code"
[ "$(wc -l <no-sound.err)" = 1 ] || fail "not one line without a sound device: $(cat no-sound.err)"
grep -q '^korvantis: no sound: ' no-sound.err || fail "no line about the missing sound: $(cat no-sound.err)"

# ---- 2. A game lost, the name entry, the name in the score file ----
rm -f vostrum.dat
start_game name SDL_AUDIODRIVER=dummy
wait_for_title
xdotool key space
sleep 1
capture legend-window.png
same_picture legend-window.png title-window.png && fail "a key at the title did not lead on (see $scratch)"
xdotool key space
sleep 0.5
# Steering left for good loses every ball; the GAME OVER box goes on by itself with Shift held.
xdotool keydown Shift_L
naming=no
for i in $(seq 120); do
    capture now.png
    # The name entry's cursor: a grey block at the start of the best row.
    cursor=$(convert now.png -crop 24x24+63+153 +repage -unique-colors txt:- | tail -n +2)
    if [ "$(echo "$cursor" | wc -l)" = 1 ] && echo "$cursor" | grep -q '#AAAAAA'; then
        naming=yes
        break
    fi
    sleep 0.5
done
xdotool keyup Shift_L
[ $naming = yes ] || fail "the name entry did not come"
sleep 0.5
xdotool type --delay 120 WINE
xdotool key Return
for i in $(seq 100); do
    [ -s vostrum.dat ] && break
    sleep 0.1
done
[ -s vostrum.dat ] || fail "no score file was written"
best=$($emulator "$score_names" vostrum.dat | head -n1 | tr -d '\r')
case "$best" in
"WINE "[1-9]*) ;;
*) fail "the best entry is '$best', not WINE with a score" ;;
esac

# And out through the window's close, as Alt+F4 asks for it.
xdotool key alt+F4
wait_for_exit 10 || fail "the program did not end when its window was closed"
[ "$code" = 0 ] || fail "closing the window ended the program with code $code"
echo "the title, the keys, Esc, the missing sound, the name entry and the close all as on Linux"

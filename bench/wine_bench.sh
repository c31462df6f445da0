#!/bin/sh
# The Windows program under Wine against the native one, as a player runs them
# (no sound device here, so both play silent; the window as each picks it, Wine's
# with the software renderer): the time to the first picture with wineserver
# already running, and the CPU the attract demo costs, wineserver's included,
# both programs in the same run. Prints figures; passes or fails nothing.
#
#   bench/wine_bench.sh NATIVE_KORVANTIS WINDOWS_BUILD
#
# KORVANTIS_WINE_RENDER_DRIVER picks SDL's renderer under Wine (software; opengl to compare).
set -eu
native=$1
windows_build=$2
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$windows_build/wine/prefix
wine_run="$root/packaging/windows/wine-run $prefix"
scratch=$(mktemp -d)
pids=
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>display.txt 2>/dev/null &
pids="$pids $!"
for i in $(seq 50); do [ -s display.txt ] && break; sleep 0.1; done
DISPLAY=:$(cat display.txt)
export DISPLAY

# wineserver up and staying up, as on a machine where Wine runs already.
$wine_run cmd /c exit >/dev/null 2>&1
WINEPREFIX=$prefix /usr/lib/wine/wineserver -p60 || true # already up

now_ns() { date +%s%N; }
ticks_of() { # PID: user + system clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
wineserver_pid() {
    for pid in $(pgrep -x wineserver64 2>/dev/null) $(pgrep -x wineserver 2>/dev/null); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && { echo "$pid"; return; }
    done
    pgrep -n -x wineserver64 2>/dev/null || true
}

# Until the window shows a picture of more than one colour, looked at every few ms.
first_frame_ms() { # START_NS
    for i in $(seq 1500); do
        window=$(xdotool search --name '^KORVANTIS$' 2>/dev/null | head -n1 || true)
        if [ -n "$window" ]; then
            client=$(xwininfo -tree -id "$window" 2>/dev/null | awk '/child/ { getline; print $1; exit }')
            colours=$(xwd -silent -id "${client:-$window}" 2>/dev/null | convert xwd:- -format %k info: 2>/dev/null || echo 0)
            if [ "${colours:-0}" -gt 1 ]; then
                echo $((($(now_ns) - $1) / 1000000))
                return
            fi
        fi
        sleep 0.003
    done
    echo "none"
}

echo "first picture (ms from the start, three runs):"
for run in 1 2 3; do
    start=$(now_ns)
    SDL_RENDER_DRIVER=${KORVANTIS_WINE_RENDER_DRIVER:-software} $wine_run "$windows_build/korvantis.exe" >/dev/null 2>&1 &
    game=$!
    wine_ms=$(first_frame_ms "$start")
    kill "$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
    start=$(now_ns)
    "$native" >/dev/null 2>&1 &
    game=$!
    native_ms=$(first_frame_ms "$start")
    kill "$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
    sleep 0.5
    echo "  run $run: wine $wine_ms, native $native_ms"
done

# Both at once, through the title and the high-score table into the demo.
SDL_RENDER_DRIVER=${KORVANTIS_WINE_RENDER_DRIVER:-software} $wine_run "$windows_build/korvantis.exe" >/dev/null 2>&1 &
wine_game=$!
pids="$pids $wine_game"
"$native" >/dev/null 2>&1 &
native_game=$!
pids="$pids $native_game"
sleep 18
server=$(wineserver_pid)
hz=$(getconf CLK_TCK)
w0=$(ticks_of "$wine_game")
s0=$(ticks_of "$server")
n0=$(ticks_of "$native_game")
sleep 10
w1=$(ticks_of "$wine_game")
s1=$(ticks_of "$server")
n1=$(ticks_of "$native_game")
awk -v w="$((w1 - w0))" -v s="$((s1 - s0))" -v n="$((n1 - n0))" -v hz="$hz" 'BEGIN {
    wine = (w + s) * 100 / (hz * 10); server = s * 100 / (hz * 10); native = n * 100 / (hz * 10)
    printf "demo CPU over 10 s, %% of one core: wine %.1f (wineserver %.1f of it), native %.1f, ratio %.2f\n",
           wine, server, native, (native > 0 ? wine / native : 0)
}'

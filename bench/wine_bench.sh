#!/bin/sh
# The Windows program under Wine against the native one, as a player runs them
# (no sound device here, so both play silent; the window as each picks it, Wine's
# with the software renderer): the time to the first picture with wineserver
# already running, and the CPU the attract demo costs, wineserver's included,
# both programs in the same run. Medians of several runs; prints figures and
# passes or fails nothing.
#
#   bench/wine_bench.sh NATIVE_KORVANTIS WINDOWS_BUILD
#
# KORVANTIS_WINE_RENDER_DRIVER picks SDL's renderer under Wine (software; opengl to compare).
# KORVANTIS_WINE_BENCH_RUNS sets the number of runs of each (5 first pictures, 3 demos by default).
set -eu
native=$1
windows_build=$2
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$windows_build/wine/prefix
wine_run="$root/packaging/windows/wine-run $prefix"
render_driver=${KORVANTIS_WINE_RENDER_DRIVER:-software}
runs=${KORVANTIS_WINE_BENCH_RUNS:-}
picture_runs=${runs:-5}
demo_runs=${runs:-3}
scratch=$(mktemp -d)
pids=
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

# The first picture is timed by one small X client of ours, which looks at the
# window every two milliseconds at little cost to the X server.
c++ -std=c++20 -O2 "$root/bench/first_picture.cpp" -o first_picture -lX11

Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>display.txt 2>/dev/null &
pids="$pids $!"
for i in $(seq 50); do [ -s display.txt ] && break; sleep 0.1; done
DISPLAY=:$(cat display.txt)
export DISPLAY

# wineserver up and staying up, as on a machine where Wine runs already.
$wine_run cmd /c exit >/dev/null 2>&1
WINEPREFIX=$prefix /usr/lib/wine/wineserver -p60 || true # already up

ticks_of() { # PID: user + system clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
wineserver_pid() {
    for pid in $(pgrep -x wineserver64 2>/dev/null) $(pgrep -x wineserver 2>/dev/null); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && { echo "$pid"; return; }
    done
    pgrep -n -x wineserver64 2>/dev/null || true
}
median() { # NUMBERS...: the middle one ("none" counts as the largest)
    printf '%s\n' "$@" | sed 's/^none$/999999/' | sort -n | awk '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; print (m == 999999 ? "none" : m) }'
}
first_pictures() { # LABEL: wine's and native's first pictures, by turns
    wine_times=
    native_times=
    for run in $(seq "$picture_runs"); do
        wine_times="$wine_times $(SDL_RENDER_DRIVER=$render_driver ./first_picture KORVANTIS 10000 \
            $wine_run "$windows_build/korvantis.exe")"
        native_times="$native_times $(./first_picture KORVANTIS 10000 "$native")"
        sleep 0.3
    done
    # shellcheck disable=SC2086 # the lists split into numbers
    echo "  $1: wine $(median $wine_times) ms, native $(median $native_times) ms" \
        "(runs: wine$wine_times; native$native_times)"
}

echo "first picture, ms from the start (median of $picture_runs; load $(cut -d' ' -f1-3 /proc/loadavg)):"
# Only wineserver up: each start also brings up Wine's desktop process (explorer).
first_pictures "wineserver running"
# Another Wine program running, as a player's launcher or a second game: the desktop is up.
mkfifo hold
$wine_run cmd /k <hold >/dev/null 2>&1 &
pids="$pids $!"
sleep 3600 >hold &
pids="$pids $!"
sleep 2
first_pictures "Wine's desktop up"

# Both at once, through the title and the high-score table into the demo.
echo "demo CPU over 10 s, % of one core (median ratio of $demo_runs runs; load $(cut -d' ' -f1-3 /proc/loadavg)):"
hz=$(getconf CLK_TCK)
ratios=
for run in $(seq "$demo_runs"); do
    # env and the script exec wine64, so that the process measured is the game's.
    env SDL_RENDER_DRIVER="$render_driver" $wine_run "$windows_build/korvantis.exe" >/dev/null 2>&1 &
    wine_pid=$!
    "$native" >/dev/null 2>&1 &
    native_pid=$!
    pids="$pids $wine_pid $native_pid"
    sleep 18
    server=$(wineserver_pid)
    w0=$(ticks_of "$wine_pid")
    s0=$(ticks_of "$server")
    n0=$(ticks_of "$native_pid")
    sleep 10
    w1=$(ticks_of "$wine_pid")
    s1=$(ticks_of "$server")
    n1=$(ticks_of "$native_pid")
    kill "$wine_pid" "$native_pid" 2>/dev/null || true
    wait "$wine_pid" "$native_pid" 2>/dev/null || true
    line=$(awk -v w="$((w1 - w0))" -v s="$((s1 - s0))" -v n="$((n1 - n0))" -v hz="$hz" 'BEGIN {
        wine = (w + s) * 100 / (hz * 10); server = s * 100 / (hz * 10); native = n * 100 / (hz * 10)
        printf "wine %.1f (wineserver %.1f of it), native %.1f, ratio %.2f", wine, server, native,
               (native > 0 ? wine / native : 0)
    }')
    echo "  run $run: $line"
    ratios="$ratios ${line##* }"
    sleep 0.5
done
# shellcheck disable=SC2086
echo "  median ratio $(printf '%s\n' $ratios | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"

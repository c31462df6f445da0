#!/bin/sh
# Installs into a scratch root and checks what a player's system gets.
#   check_install.sh CMAKE BUILD_DIR SCRATCH_DIR VERSION
set -u
cmake=$1
build=$2
scratch=$3
version=$4
root=$scratch/root

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "FAILED: cmake --install"
    exit 1
fi

for program in korvantis korvantis-launcher; do
    [ -x "$root/usr/games/$program" ] || fail "usr/games/$program is missing or not executable"
done

doc=$root/usr/share/doc/korvantis
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" 2>/dev/null ||
    fail "usr/share/doc/korvantis/copyright is missing or not in the machine-readable format"
gzip -dc "$doc/changelog.gz" 2>/dev/null | head -n 1 | grep -q "^korvantis ($version) " ||
    fail "usr/share/doc/korvantis/changelog.gz is missing or does not begin with version $version"

desktop=$root/usr/share/applications/korvantis.desktop
if [ -f "$desktop" ]; then
    for line in "Type=Application" "Name=KORVANTIS" "Exec=korvantis-launcher" "Icon=korvantis" \
        "Categories=Game;ArcadeGame;"; do
        grep -qx "$line" "$desktop" || fail "the desktop entry lacks the line $line"
    done
    grep -q '^Comment=' "$desktop" || fail "the desktop entry has no English comment"
    grep -q '^Comment\[de\]=' "$desktop" || fail "the desktop entry has no German comment"
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
    else
        echo "note: desktop-file-validate is not installed; the entry was checked by its lines only"
    fi
else
    fail "usr/share/applications/korvantis.desktop is missing"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/korvantis.png
    if [ ! -f "$icon" ]; then
        fail "the ${size}x${size} icon is missing"
        continue
    fi
    signature=$(od -An -tx1 -N8 "$icon" | tr -d ' \n')
    [ "$signature" = "89504e470d0a1a0a" ] || fail "the ${size}x${size} icon is not a PNG"
    dimensions=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
    [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dimensions"
done

manual=$root/usr/share/man/man6/korvantis.6.gz
if [ -f "$manual" ]; then
    gzip -dc "$manual" >"$scratch/korvantis.6" || fail "the manual page does not decompress"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS CONTROLS FILES "EXIT STATUS"; do
        grep -q "^\.SH $section" "$scratch/korvantis.6" || fail "the manual page has no $section section"
    done
    # Every option the program's own help names.
    options=$("$root/usr/games/korvantis" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "korvantis --help names no options"
    for option in $options; do
        escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
        grep -q -- "$escaped" "$scratch/korvantis.6" || fail "the manual page does not describe $option"
    done
    if command -v groff >/dev/null 2>&1; then
        warnings=$(groff -man -Tutf8 -ww -z "$scratch/korvantis.6" 2>&1)
        [ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
    else
        echo "note: groff is not installed; the manual page was not rendered"
    fi
else
    fail "usr/share/man/man6/korvantis.6.gz is missing"
fi
[ "$(readlink "$root/usr/share/man/man6/korvantis-launcher.6.gz")" = korvantis.6.gz ] ||
    fail "the launcher's manual page is not a link to the game's"

# The installed game runs from the scratch root, and so does the launcher, also by a relative path.
output=$("$root/usr/games/korvantis" --version 2>&1) || fail "korvantis --version failed: $output"
case $output in
*"$version"*) ;;
*) fail "korvantis --version prints '$output', not the version $version" ;;
esac
output=$(cd "$root/usr/games" && ./korvantis-launcher --version 2>&1) ||
    fail "cd usr/games && ./korvantis-launcher --version failed: $output"
printf '100 quit\n' >"$scratch/quit.script"
output=$(env XDG_DATA_HOME="$scratch/data" "$root/usr/games/korvantis-launcher" --headless --script "$scratch/quit.script" 2>&1) ||
    fail "korvantis-launcher --headless failed: $output"
[ -d "$scratch/data/korvantis" ] || fail "korvantis-launcher did not make its data folder"

# The sets of our own are installed where the manual page says, and each plays.
levels=$root/usr/share/games/korvantis/levels
grep -q 'share/games/korvantis/levels' "$scratch/korvantis.6" 2>/dev/null ||
    fail "the manual page does not name the installed levels folder"
for set in aufwaermen kammern tiefgang relikte; do
    if [ -f "$levels/$set.txt" ]; then
        output=$(cd "$scratch" && "$root/usr/games/korvantis" --headless --script "$scratch/quit.script" \
            --levels "$levels/$set.txt" 2>&1) || fail "the installed $set.txt does not play: $output"
    else
        fail "usr/share/games/korvantis/levels/$set.txt is missing"
    fi
done

# The installed game finds its window module where the install put it: with no
# display it gets as far as SDL's own reason. A headless run never loads SDL.
module=$(find "$root/usr/lib" -name korvantis-window.so 2>/dev/null | head -n 1)
if [ -z "$module" ]; then
    fail "the window module korvantis-window.so is not installed under usr/lib"
else
    [ -x "$module" ] && fail "the window module $module is executable"
    mkdir -p "$scratch/window-run"
    output=$(cd "$scratch/window-run" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
        XDG_DATA_HOME="$scratch/data" "$root/usr/games/korvantis" </dev/null 2>&1 >/dev/null)
    case $output in
    "korvantis: no display: "*) ;;
    *) fail "the installed game did not reach its window module's display: $output" ;;
    esac
fi
loaded=$(LD_DEBUG=files "$root/usr/games/korvantis" --headless --script "$scratch/quit.script" 2>&1 |
    grep -o 'file=[^ ]*' | sort -u)
case $loaded in
*SDL* | *X11* | *korvantis-window*) fail "a headless run loads the window's libraries: $loaded" ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures install check(s) failed"
    exit 1
fi
echo "the install is complete"

#!/bin/sh
# The Windows zip: exactly korvantis.exe, SDL2.dll, README.txt and LICENSE; the
# program imports no DLL but SDL2.dll and Windows' own, carries its icon and
# version, and README.txt and LICENSE have Windows' line ends.
#
#   check_windows_zip.sh ZIP OBJDUMP VERSION SCRATCH
set -eu
zip=$1
objdump=$2
version=$3
scratch=$4
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
cmake -E tar xf "$zip"
[ "$(ls | sort | tr '\n' ' ')" = "LICENSE README.txt SDL2.dll korvantis.exe " ] || fail "the zip holds: $(ls)"
# Windows' own DLLs, and the C runtime every Windows has.
for binary in korvantis.exe SDL2.dll; do
    "$objdump" -p "$binary" | awk '/DLL Name:/ { print $3 }' | while read -r dll; do
        case $(echo "$dll" | tr 'A-Z' 'a-z') in
        sdl2.dll | kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | \
            oleaut32.dll | winmm.dll | imm32.dll | version.dll | setupapi.dll | msvcrt.dll) ;;
        *) fail "$binary imports $dll" ;;
        esac
    done
done
"$objdump" -p korvantis.exe | grep -q 'Subsystem.*(Windows GUI)' || fail "korvantis.exe is not a window program"
# The resource section holds the icon group and the version's strings.
"$objdump" -h korvantis.exe | grep -q '\.rsrc' || fail "korvantis.exe has no resources"
strings -el korvantis.exe | grep -qx "$version" || fail "no version $version among the resource strings"
strings -el korvantis.exe | grep -qx "KORVANTIS" || fail "no product name among the resource strings"
for text in README.txt LICENSE; do
    lines=$(wc -l <"$text")
    crlf=$(grep -c "$(printf '\r')\$" "$text" || true)
    [ "$lines" = "$crlf" ] || fail "$text has lines without CRLF"
done
grep -q "KORVANTIS $version" README.txt || fail "README.txt does not name the version"
echo "the zip as players get it: $(wc -c <"$zip") bytes"

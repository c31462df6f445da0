#!/bin/sh
# The .deb: built as `make package` builds it, passed by lintian, and working from where it installs.
#   check_package.sh CPACK BUILD_DIR SCRATCH_DIR VERSION
set -u
cpack=$1
build=$2
scratch=$3
version=$4
skip=77

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAILED: cpack"
    exit 1
fi
deb=$(ls "$scratch"/korvantis_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAILED: cpack made no .deb"; exit 1; }

[ "$(dpkg-deb --field "$deb" Section)" = games ] || fail "the package is not in the games section"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
programs=$(dpkg-deb -c "$deb" | awk '$1 ~ /x/ && $1 !~ /^d/ && $1 !~ /^l/ { print $6 }')
for program in $programs; do
    case $program in
    ./usr/games/*) ;;
    *) fail "$program is a program outside /usr/games" ;;
    esac
done

# Installed (here: unpacked), the launcher works when started by a relative path.
dpkg-deb -x "$deb" "$scratch/root"
output=$(cd "$scratch/root/usr/games" && ./korvantis-launcher --version 2>&1) ||
    fail "cd usr/games && ./korvantis-launcher --version failed: $output"
case $output in
"korvantis $version") ;;
*) fail "the launcher printed '$output'" ;;
esac

if command -v lintian >/dev/null 2>&1; then
    # Errors fail the package; warnings are shown, and there should be none either.
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
        fail "lintian finds errors: $(grep '^E:' "$scratch/lintian.log")"
    grep -E '^[EW]:' "$scratch/lintian.log" || true
else
    echo "lintian is not installed; the package was not linted"
    [ "$failures" -eq 0 ] && exit $skip
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed"
    exit 1
fi
echo "the package is clean"

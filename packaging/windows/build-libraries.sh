#!/usr/bin/env bash
# Cross-builds SDL2, libpng and GoogleTest for 64-bit Windows from Debian's own
# sources, once per set of versions, into a cache outside the clone; prints the
# folder that holds them.
#
#   packaging/windows/build-libraries.sh [JOBS]
#
# SDL2 and libpng are Debian 12's newest source packages (libsdl2, libpng1.6),
# fetched with apt-get through a list of sources and a state of our own: the
# machine's apt configuration stays as it is. zlib is libz-mingw-w64-dev's, GoogleTest the source
# that the googletest package installs. KORVANTIS_WINDOWS_CACHE moves the cache
# (default: $XDG_CACHE_HOME/korvantis/windows).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=${1:-$(nproc)}
cache=${KORVANTIS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvantis/windows}

version_of() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || { echo "build-libraries: $1 is not installed" >&2; exit 1; }
}
gtest_version=$(version_of googletest)
zlib_version=$(version_of libz-mingw-w64-dev)
gcc_version=$(version_of g++-mingw-w64-x86-64-posix)

mkdir -p "$cache"
# Two builds at once wait for each other rather than build the same set twice.
exec 9>"$cache/.lock"
flock 9

step() { echo "build-libraries: $*" >&2; }
log=$(mktemp "$cache/.log.XXXXXX")
work=
trap 'rm -rf "$log" "$work"' EXIT
run() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-libraries: failed: $*" >&2
    exit 1
  fi
}

# apt's own state for Debian's source index, kept with the cache. The index is
# refreshed each time (a second when nothing changed), so a security update of SDL2
# or libpng makes a new set; offline, the last index still names the set.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update >>"$log" 2>&1 || step "could not refresh Debian's source index; using the last one"
# The newest version of a source package that is kept here already or that the
# archive serves (a mirror may list a security update it does not carry yet); its
# files are kept in $cache/sources, so a set can be rebuilt offline.
fetch_source() {
  local package=$1 version kept tmp
  for version in $(apt-cache "${apt_options[@]}" showsrc --only-source "$package" 2>>"$log" |
                   sed -n 's/^Version: //p' | sort -rV); do
    kept=$cache/sources/${package}_$version
    if [ ! -f "$kept/.complete" ]; then
      tmp=$(mktemp -d "$cache/.source.XXXXXX")
      if ! (cd "$tmp" && apt-get "${apt_options[@]}" source --download-only "$package=$version") >>"$log" 2>&1; then
        rm -rf "$tmp"
        continue
      fi
      touch "$tmp/.complete"
      mkdir -p "$cache/sources"
      rm -rf "$kept"
      mv "$tmp" "$kept"
    fi
    echo "$version"
    return
  done
  tail -n 20 "$log" >&2
  echo "build-libraries: no source of $package could be fetched from Debian's archive" >&2
  exit 1
}
sdl_version=$(fetch_source libsdl2)
png_version=$(fetch_source libpng1.6)

# A change to how the libraries are built is a new set too.
recipe=$(cat "$0" "$here/mingw-w64-x86_64.cmake" | sha256sum | cut -c1-12)
key="sdl2-${sdl_version}_png-${png_version}_gtest-${gtest_version}_zlib-${zlib_version}_gcc-${gcc_version}_${recipe}"
key=${key//[^A-Za-z0-9._+-]/_}
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
work=$(mktemp -d "$cache/.work.XXXXXX")
# Installed under DESTDIR and moved whole, as the libraries' CMake and pkg-config
# files name the final folder.
staged=$work/dest$prefix

step "unpacking libsdl2 $sdl_version and libpng1.6 $png_version"
mkdir -p "$work/src"
run dpkg-source --no-check -x "$cache/sources/libsdl2_$sdl_version"/*.dsc "$work/src/sdl2"
run dpkg-source --no-check -x "$cache/sources/libpng1.6_$png_version"/*.dsc "$work/src/png"

cross=(-DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DKORVANTIS_WINDOWS_PREFIX="$prefix")
install_staged() { run env DESTDIR="$work/dest" cmake --build "$1" -j "$jobs" --target install; }

step "building SDL2 (its configure takes about a minute)"
run cmake -S "$work/src/sdl2" -B "$work/build-sdl2" "${cross[@]}" \
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF
install_staged "$work/build-sdl2"

step "building libpng with mingw's static zlib"
run cmake -S "$work/src/png" -B "$work/build-png" "${cross[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
install_staged "$work/build-png"

step "building GoogleTest"
run cmake -S /usr/src/googletest -B "$work/build-gtest" "${cross[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
install_staged "$work/build-gtest"

{
  echo "libsdl2 $sdl_version"
  echo "libpng1.6 $png_version"
  echo "googletest $gtest_version"
  echo "libz-mingw-w64-dev $zlib_version"
  echo "g++-mingw-w64-x86-64-posix $gcc_version"
  echo "built in $(($(date +%s) - started)) s with $jobs jobs"
} >"$staged/versions.txt"
touch "$staged/.complete"
rm -rf "$prefix"
mv "$staged" "$prefix"
step "$(tail -n1 "$prefix/versions.txt")"
echo "$prefix"

# Set-up and everyday commands: `make play` and `make test` on a fresh Debian 12.
BUILD ?= build
ASAN_BUILD ?= build-asan
WEB_BUILD ?= build-web
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian 12 packages the game needs to build, and those the tests, the benchmarks and the package add.
GAME_PACKAGES := cmake make g++ pkg-config libsdl2-dev libpng-dev
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev dpkg-dev desktop-file-utils groff-base \
                 xvfb xauth xdotool x11-apps imagemagick clang-format libxtst-dev x11-xkb-utils strace twm lintian
PACKAGES := $(GAME_PACKAGES) $(TEST_PACKAGES)

# The browser build and its tests: Debian's emscripten and chromium, and
# puppeteer-core from npm (tests/hosts/web/package-lock.json) to drive the browser.
WEB_PACKAGES := emscripten chromium
# Emscripten's tools find Debian's node modules (acorn) only on this path.
EMSCRIPTEN_ENV := env NODE_PATH=/usr/share/nodejs

# The Windows build: Debian's mingw-w64 (posix threads), SDL2 and libpng cross-built
# from Debian's sources (packaging/windows/build-libraries.sh), the tests under Wine.
WINDOWS_PACKAGES := cmake make pkg-config dpkg-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
                    mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest wine64
WINDOWS_CONFIGURE = libraries=$$(packaging/windows/build-libraries.sh $(JOBS)) && \
  cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVANTIS_WINDOWS_PREFIX="$$libraries" \
  -DCMAKE_TOOLCHAIN_FILE=$(abspath packaging/windows/mingw-w64-x86_64.cmake)

.PHONY: all deps game-deps configure build play test asan-test bench gallery screenshots install package \
        format-check clean web web-test web-bench windows windows-test windows-bench

all: build

# install-missing PACKAGE...: apt-get only what is not installed yet.
define install-missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing </dev/null; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))

game-deps:
	$(call install-missing,$(GAME_PACKAGES))

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVANTIS_TESTS=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the game: no tests, no benchmarks, only the game's packages. It plays
# in the data folder, as the menu's launcher starts it, so the high scores
# land in $$XDG_DATA_HOME/korvantis and not in the source tree.
play: game-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVANTIS_TESTS=OFF -DKORVANTIS_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target korvantis
	./$(BUILD)/korvantis --use-data-folder

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVANTIS_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVANTIS_TESTS=ON -DKORVANTIS_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) --target run-bench
	@$(MAKE) --no-print-directory web-bench

# The native game makes the speaker's samples the bare reference page plays.
web-bench: web tests/hosts/web/node_modules/.package-lock.json
	cmake --build $(BUILD) -j $(JOBS) --target korvantis
	KORVANTIS_WEB_DIR=$(abspath $(WEB_BUILD))/web KORVANTIS_NATIVE=$(abspath $(BUILD))/korvantis node bench/web_bench.mjs

gallery: build
	cmake --build $(BUILD) --target gallery

screenshots: build
	cmake --build $(BUILD) --target screenshots

install: build
	cmake --install $(BUILD)

package: build
	cd $(BUILD) && cpack -G DEB

web: configure
	$(call install-missing,$(WEB_PACKAGES))
	cmake --build $(BUILD) -j $(JOBS) --target korvantis-assets korvantis-icons
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKORVANTIS_HOST_ASSET_ENCODER=$(abspath $(BUILD))/tools/korvantis-assets \
	  -DKORVANTIS_HOST_ICON_TOOL=$(abspath $(BUILD))/packaging/korvantis-icons $(CMAKE_FLAGS)
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target korvantis

tests/hosts/web/node_modules/.package-lock.json: tests/hosts/web/package.json tests/hosts/web/package-lock.json
	cd tests/hosts/web && npm ci --prefer-offline --no-audit --no-fund

web-test: web build tests/hosts/web/node_modules/.package-lock.json
	KORVANTIS_WEB_DIR=$(abspath $(WEB_BUILD))/web KORVANTIS_NATIVE=$(abspath $(BUILD))/korvantis \
	  node --test --test-concurrency=1 tests/hosts/web/

# build-windows/korvantis-VERSION-windows-x64.zip, with the game only.
windows:
	$(call install-missing,$(WINDOWS_PACKAGES))
	$(WINDOWS_CONFIGURE) -DKORVANTIS_TESTS=OFF -DKORVANTIS_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The suite cross-built and run under Wine; the window test in Xvfb compares
# the title with the native program's screenshot.
windows-test: build
	$(call install-missing,$(WINDOWS_PACKAGES))
	$(WINDOWS_CONFIGURE) -DKORVANTIS_TESTS=ON -DKORVANTIS_NATIVE_PROGRAM=$(abspath $(BUILD))/korvantis $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The Windows program under Wine against the native one: first picture, demo CPU.
windows-bench: build windows
	bench/wine_bench.sh $(abspath $(BUILD))/korvantis $(abspath $(WINDOWS_BUILD))

# Every tracked C++ source as clang-format would write it, or a list of what differs.
format-check: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD) $(WINDOWS_BUILD)

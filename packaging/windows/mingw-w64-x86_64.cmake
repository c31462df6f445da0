# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread).
#
# KORVANTIS_WINDOWS_PREFIX names the folder with the cross-built SDL2, libpng and
# GoogleTest (packaging/windows/build-libraries.sh); it comes from the cache or the
# environment so that try_compile projects see it too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(NOT KORVANTIS_WINDOWS_PREFIX AND DEFINED ENV{KORVANTIS_WINDOWS_PREFIX})
  set(KORVANTIS_WINDOWS_PREFIX $ENV{KORVANTIS_WINDOWS_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANTIS_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KORVANTIS_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built libraries, never the machine's own.
if(KORVANTIS_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${KORVANTIS_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# find_library prefers an import library; zlib goes into libpng statically.
set(ZLIB_INCLUDE_DIR /usr/${triple}/include CACHE PATH "mingw's zlib headers")
set(ZLIB_LIBRARY /usr/${triple}/lib/libz.a CACHE FILEPATH "mingw's static zlib")

# Programs link the compiler's runtime and winpthread statically, so that they import
# nothing but SDL2.dll (through its import library, named by its full path) and
# Windows' own DLLs. A DLL of ours keeps only libgcc out.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc")

# Tests and build-time tools run under Wine (which Debian keeps off the PATH), in a
# prefix of the build's own, with SDL2.dll on the program path.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env "WINEPATH=Z:${KORVANTIS_WINDOWS_PREFIX}/bin"
      ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine/prefix)
endif()

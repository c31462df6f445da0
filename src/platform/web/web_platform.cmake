# The browser build's platform library: the emulated PC, the headless runner
# for test mode and the web back end; it carries the program's link options.
file(GLOB PLATFORM_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*.cpp)
# The input recorder is the window's, shared: the page records a replayable script too.
add_library(platform STATIC ${PLATFORM_CORE_SOURCES} ${PLATFORM_HEADLESS_SOURCES} ${PLATFORM_WEB_SOURCES}
                            ${CMAKE_CURRENT_SOURCE_DIR}/sdl/input_recorder.cpp)
korvantis_expose_folder(platform)

set(KORVANTIS_PAGE_JS ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js)
target_link_options(platform INTERFACE
  # The game's waits yield to the browser from inside its loops.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IMPORTS=[js_yield,js_wait_turn]
  -sENVIRONMENT=web -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_RUNTIME_METHODS=FS
  "--pre-js=${KORVANTIS_PAGE_JS}")
set_property(TARGET platform APPEND PROPERTY INTERFACE_LINK_DEPENDS ${KORVANTIS_PAGE_JS})

# Our own page, beside korvantis.js and korvantis.wasm.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/web/index.html ${CMAKE_BINARY_DIR}/web/index.html COPYONLY)

# The browser build's platform library: the emulated PC, the headless runner
# for test mode and the web back end; it carries the program's link options.
file(GLOB PLATFORM_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*.cpp)
# The input recorder and the picture's layout are the window's, shared: the
# page records a replayable script too, and places its picture by the same rule.
add_library(platform STATIC ${PLATFORM_CORE_SOURCES} ${PLATFORM_HEADLESS_SOURCES} ${PLATFORM_WEB_SOURCES}
                            ${CMAKE_CURRENT_SOURCE_DIR}/sdl/input_recorder.cpp
                            ${CMAKE_CURRENT_SOURCE_DIR}/sdl/picture_layout.cpp)
korvantis_expose_folder(platform)

set(KORVANTIS_PAGE_JS ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js)
target_link_options(platform INTERFACE
  # The game's waits yield to the browser from inside its loops.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IMPORTS=[js_yield,js_wait_turn]
  -sENVIRONMENT=web -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_RUNTIME_METHODS=FS
  "--pre-js=${KORVANTIS_PAGE_JS}")
set_property(TARGET platform APPEND PROPERTY INTERFACE_LINK_DEPENDS ${KORVANTIS_PAGE_JS})

# Our own page, beside korvantis.js and korvantis.wasm: its manifest and
# service worker, the text glyphs its keys are lettered with, and the icons.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/web/index.html ${CMAKE_BINARY_DIR}/web/index.html COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/web/manifest.webmanifest ${CMAKE_BINARY_DIR}/web/manifest.webmanifest COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/assets/glyphs/text_glyphs.png ${CMAKE_BINARY_DIR}/web/art/text_glyphs.png COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/web/service-worker.js ${CMAKE_BINARY_DIR}/web/service-worker.js COPYONLY)
set(KORVANTIS_WEB_ICON_SIZES 32 192 512)
set(KORVANTIS_HOST_ICON_TOOL "" CACHE FILEPATH "korvantis-icons built for the host")
set(web_icons)
foreach(size IN LISTS KORVANTIS_WEB_ICON_SIZES)
  list(APPEND web_icons ${CMAKE_BINARY_DIR}/web/icons/korvantis-${size}.png)
endforeach()
if(EXISTS "${KORVANTIS_HOST_ICON_TOOL}")
  add_custom_command(
    OUTPUT ${web_icons}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/web/icons
    COMMAND ${KORVANTIS_HOST_ICON_TOOL} ${CMAKE_SOURCE_DIR}/assets/glyphs/tile_glyphs.png
            ${CMAKE_SOURCE_DIR}/assets/vga-palette.txt ${CMAKE_SOURCE_DIR}/assets/pictures/backdrop2.png
            ${CMAKE_BINARY_DIR}/web/icons ${KORVANTIS_WEB_ICON_SIZES}
    DEPENDS ${KORVANTIS_HOST_ICON_TOOL} ${CMAKE_SOURCE_DIR}/assets/glyphs/tile_glyphs.png
            ${CMAKE_SOURCE_DIR}/assets/vga-palette.txt ${CMAKE_SOURCE_DIR}/assets/pictures/backdrop2.png
    COMMENT "Drawing the page's icons from the tile glyphs"
    VERBATIM)
  add_custom_target(web-icons DEPENDS ${web_icons})
  add_dependencies(platform web-icons)
else()
  message(WARNING "No KORVANTIS_HOST_ICON_TOOL: the page has no icons to install with")
endif()


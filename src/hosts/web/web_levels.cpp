// Level sets in the page: a set from a link's fragment unpacked into the page's memory for --levels.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "level/level_link.h"
#include "os/os.h"

namespace {

// Where page.js writes the fragment, and the folder the unpacked set goes into.
constexpr const char* link_file = "/level-link.txt";
constexpr const char* link_folder = "/links";

std::string unpacked_path;

} // namespace

extern "C" {

// The longest fragment that can be a set's link, and the largest set file: page.js
// reads nothing larger, so a crafted page costs it nothing.
EMSCRIPTEN_KEEPALIVE int web_longest_level_link()
{
    return static_cast<int>(longest_level_link);
}

EMSCRIPTEN_KEEPALIVE int web_largest_level_set_file()
{
    return static_cast<int>(largest_level_set_file_bytes);
}

// Reads the fragment page.js wrote, unpacks the set into /links/NAME and
// returns that path for --levels; or says why not on standard error and
// returns null. Called before the game starts.
EMSCRIPTEN_KEEPALIVE const char* web_unpack_level_link()
{
    // One character past the longest link is enough for the reader to refuse it.
    const os::FileRead fragment = os::read_regular_file(link_file, longest_level_link + 1);
    std::remove(link_file);
    if (fragment.status != os::FileRead::Status::read) {
        std::fprintf(stderr, "korvantis: the link's level set cannot be read: %s\n", fragment.reason.c_str());
        return nullptr;
    }
    const LevelLinkReading reading = read_level_link(fragment.bytes);
    if (!reading.link) {
        std::fprintf(stderr, "korvantis: %s\n", reading.error.c_str());
        return nullptr;
    }
    mkdir(link_folder, 0755);
    unpacked_path = std::string(link_folder) + "/" + reading.link->name;
    FILE* file = std::fopen(unpacked_path.c_str(), "wb");
    const std::string& text = reading.link->text;
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "korvantis: the link's level set cannot be kept in the page's memory\n");
        return nullptr;
    }
    return unpacked_path.c_str();
}

} // extern "C"

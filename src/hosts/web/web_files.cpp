// Files of the web build: the score file in the browser's storage, the screen dump as a download.
#include "hosts/web/web_files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "hosts/web/web_page.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

bool files_in_memory = false;

// Files the game writes for the player to take away rather than read back.
constexpr std::array<std::string_view, 1> downloaded_files = {"level.dat"};

bool is_downloaded(std::string_view name)
{
    for (const std::string_view file : downloaded_files) {
        if (file == name)
            return true;
    }
    return false;
}

long read_memory_file(const char* name, uint8_t* buffer, size_t capacity)
{
    FILE* file = std::fopen(name, "rb");
    if (!file)
        return -1;
    const size_t got = std::fread(buffer, 1, capacity, file);
    std::fclose(file);
    return static_cast<long>(got);
}

bool write_memory_file(const char* name, const uint8_t* bytes, size_t count)
{
    FILE* file = std::fopen(name, "wb");
    if (!file) {
        std::fprintf(stderr, "korvantis: cannot save %s: %s\n", name, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes, 1, count, file) == count;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "korvantis: cannot save %s\n", name);
    return ok;
}

} // namespace

void use_files_in_memory(bool in_memory)
{
    files_in_memory = in_memory;
}

long platform_file_read(const char* name, uint8_t* buffer, size_t capacity)
{
    if (files_in_memory)
        return read_memory_file(name, buffer, capacity);
    return page_storage_read(name, buffer, capacity);
}

bool platform_file_rewrite(const char* name, size_t capacity, FileRewrite rewrite, const void* request,
                           size_t /*request_size*/, const char* what)
{
    // The browser's storage is read afresh at the moment of the save, so a
    // game in another tab that saved meanwhile keeps its entries.
    std::vector<uint8_t> current(capacity);
    const long count = platform_file_read(name, current.data(), capacity);
    std::vector<uint8_t> replacement(capacity);
    const size_t length = rewrite(static_cast<const uint8_t*>(request), current.data(), count,
                                  replacement.data(), replacement.size());
    return platform_file_write(name, replacement.data(), length, what);
}

bool platform_file_write(const char* name, const uint8_t* bytes, size_t count, const char* /*what*/)
{
    if (files_in_memory)
        return write_memory_file(name, bytes, count);
    const bool ok =
        is_downloaded(name) ? page_download(name, bytes, count) : page_storage_write(name, bytes, count);
    if (!ok)
        std::fprintf(stderr, "korvantis: cannot save %s in this browser\n", name);
    return ok;
}

bool finish_file_saves(bool (*)())
{
    // The browser's storage takes a save at once: there is never one to wait for.
    return true;
}

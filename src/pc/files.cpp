// DOS file services: whole files in the current directory, replaced so that nothing is ever lost.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "pc/platform.h"

namespace {

bool save(const char* name, size_t read_capacity, const os::Rewrite& rewrite)
{
    std::string reason;
    if (os::save_file(name, read_capacity, rewrite, reason))
        return true;
    std::fprintf(stderr, "korvantis: cannot save %s: %s\n", name, reason.c_str());
    return false;
}

} // namespace

long platform_file_read(const char* name, uint8_t* buffer, size_t capacity)
{
    const os::FileRead file = os::read_regular_file(name, capacity);
    if (file.status != os::FileRead::Status::read)
        return -1;
    std::memcpy(buffer, file.bytes.data(), file.bytes.size());
    return static_cast<long>(file.bytes.size());
}

bool platform_file_write(const char* name, const uint8_t* bytes, size_t count)
{
    return save(name, 0,
                [bytes, count](const uint8_t*, long) { return std::vector<uint8_t>(bytes, bytes + count); });
}

bool platform_file_rewrite(const char* name, size_t capacity, FileRewrite rewrite)
{
    return save(name, capacity, [capacity, rewrite](const uint8_t* current, long count) {
        std::vector<uint8_t> bytes(capacity);
        bytes.resize(rewrite(current, count, bytes.data(), bytes.size()));
        return bytes;
    });
}

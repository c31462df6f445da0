// The run's files, and whether two names are one file: the same device and inode, or the same path.
#include "pc/program_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <utility>

namespace {

// What makes a file itself. A file that is there is known by its device and
// inode, whatever the link or path it is reached by; one that is not there
// yet, by its absolute path with the links of its folders followed.
struct FileIdentity {
    bool exists = false;
    bool is_device = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string path;

    bool operator==(const FileIdentity&) const = default;
};

// The one look at the file system here.
FileIdentity identify_file(const std::string& path)
{
    FileIdentity identity;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.is_device = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        return identity;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    identity.path = (error ? absolute : resolved).lexically_normal().string();
    return identity;
}

} // namespace

void ProgramFiles::add_input(std::string what, std::string path)
{
    if (!path.empty())
        files_.push_back({std::move(what), std::move(path), false, own_group});
}

void ProgramFiles::add_output(std::string what, std::string path, int group)
{
    if (!path.empty())
        files_.push_back({std::move(what), std::move(path), true, group});
}

std::optional<std::string> ProgramFiles::first_clash() const
{
    std::vector<FileIdentity> identities;
    identities.reserve(files_.size());
    for (const File& file : files_)
        identities.push_back(identify_file(file.path));
    for (size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i].output || identities[i].is_device)
            continue;
        for (size_t j = 0; j < files_.size(); ++j) {
            const bool one_group =
                files_[j].output && files_[i].group != own_group && files_[i].group == files_[j].group;
            // Each pair of outputs is looked at once, from its earlier one.
            if (j == i || one_group || (files_[j].output && j < i) || identities[i] != identities[j])
                continue;
            const File& output = files_[i];
            const File& other = files_[j];
            return output.what + " " + output.path + " would write over " + other.what + " " + other.path;
        }
    }
    return std::nullopt;
}

ProgramFiles& program_files()
{
    static ProgramFiles files;
    return files;
}

// The run's files, and whether two names are one file: the same device and inode, or the same path.
#include "pc/program_files.h"

#include "os/os.h"

#include <utility>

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
    std::vector<os::FileIdentity> identities;
    identities.reserve(files_.size());
    for (const File& file : files_)
        identities.push_back(os::identify_file(file.path));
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

// The level set of the run: a player's file read, checked and put in force with its own score table.
#include "main/level_set_choice.h"

#include <cstdio>
#include <filesystem>

#include "level/level_file.h"
#include "level/level_set.h"
#include "os/os.h"
#include "scores/high_score_file.h"

// Settles which levels the run plays and how that set is identified. choose_level_set reads a file
// up to a size limit, parses it, turns it into records, and puts these in force together with a
// score file derived from path and records. The built-in identity has an empty path, since no file
// stands behind it.
LevelSetIdentity builtin_level_set_identity()
{
    return LevelSetIdentity{full_level_set_hash(builtin_level_set), "built-in", {}, high_score_file};
}

bool choose_level_set(const std::string& path, LevelSetIdentity& chosen)
{
    const os::FileRead file = os::read_regular_file(path, largest_level_set_file_bytes);
    if (file.status != os::FileRead::Status::read || file.larger) {
        const std::string reason = file.larger
                                       ? "larger than " + std::to_string(largest_level_set_file_bytes) +
                                             " bytes, which no set of 163 levels is"
                                       : file.reason;
        std::fprintf(stderr, "korvantis: cannot read the level set %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    const LevelSetReading reading = read_level_set(file.bytes);
    for (const LevelFileProblem& problem : reading.problems)
        std::fprintf(stderr, "%s\n", describe_level_file_problem(path, problem).c_str());
    // Reached after every problem has been printed, so a player sees all reported mistakes in one
    // run.
    if (!reading.problems.empty())
        return false;

    const std::vector<uint8_t> records = level_set_records(reading.set);
    const std::string score_file = level_set_score_file(path, records);
    if (!use_level_set(records) || !use_high_score_file(score_file)) {
        std::fprintf(stderr, "korvantis: %s: the level set cannot be played\n", path.c_str());
        return false;
    }
    // Filled in only now, so after a failure the caller's identity is unchanged.
    chosen.hash = full_level_set_hash(records);
    chosen.path = path;
    chosen.score_file = score_file;
    // Without a title, "sets/my.txt" is named "my.txt".
    chosen.name =
        reading.set.title.empty() ? std::filesystem::path(path).filename().string() : reading.set.title;
    return true;
}

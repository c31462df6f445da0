// The level set of the run: the built-in one, or a player's from --levels, checked before anything starts.
#pragma once

#include <string>

// What a recorded script names the set by.
struct LevelSetIdentity {
    std::string hash; // 16 hex digits of the records
    std::string name; // the set's title, or its file's name
    // The set's file (none for the built-in set) and its high-score file
    // (vostrum.dat, or the set's own beside it): the program's own files, which
    // no output of the run may overwrite.
    std::string path;
    std::string score_file;
};

LevelSetIdentity builtin_level_set_identity();

// Reads the set file at `path`, checks every level and, when all is well,
// puts the set in force with its own high-score file. Otherwise each mistake
// is one line on standard error, `FILE:LINE:COLUMN: what is wrong`, and the
// built-in set stays.
bool choose_level_set(const std::string& path, LevelSetIdentity& chosen);

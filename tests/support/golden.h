// Golden files: what a test makes, compared with the reviewed copy under tests/, or written over it.
//
// KORVANTIS_REGENERATE=1 rewrites every golden file instead of comparing it:
//   KORVANTIS_REGENERATE=1 ctest --test-dir build
// Each rewritten test skips, saying which file it wrote; review the diff like code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

inline bool regenerating()
{
    const char* value = std::getenv("KORVANTIS_REGENERATE");
    return value != nullptr && std::string_view(value) == "1";
}

inline std::string read_golden(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_golden(const std::filesystem::path& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Text against a golden text file, naming the first lines that differ.
inline ::testing::AssertionResult matches_golden_text(const std::filesystem::path& golden,
                                                      const std::string& text)
{
    if (!std::filesystem::exists(golden))
        return ::testing::AssertionFailure() << golden << " is missing; make it with KORVANTIS_REGENERATE=1";
    const std::string expected = read_golden(golden);
    if (text == expected)
        return ::testing::AssertionSuccess();
    auto lines_of = [](const std::string& all) {
        std::vector<std::string> lines;
        std::istringstream in(all);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> got = lines_of(text);
    const std::vector<std::string> want = lines_of(expected);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "differs from " << golden
            << " (if the change is meant, regenerate with KORVANTIS_REGENERATE=1)";
    int shown = 0;
    for (size_t i = 0; i < std::max(got.size(), want.size()) && shown < 6; ++i) {
        const std::string got_line = i < got.size() ? got[i] : "(nothing)";
        const std::string want_line = i < want.size() ? want[i] : "(nothing)";
        if (got_line != want_line) {
            failure << "\n  line " << i + 1 << ": expected " << want_line.substr(0, 160) << "\n"
                    << std::string(12, ' ') << "got " << got_line.substr(0, 160);
            ++shown;
        }
    }
    return failure;
}

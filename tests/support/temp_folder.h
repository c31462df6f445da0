// A fresh folder for one test or one run of the program, removed with all it holds afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

class TempFolder {
  public:
    // current: also the current directory until the folder goes, as for a test whose game
    // writes its files where it runs; apart: just the folder, as for a run of the program.
    enum class Use { current, apart };

    explicit TempFolder(std::string_view tag = "test", Use use = Use::current)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("korvantis-" + std::string(tag) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        if (use != Use::current || path_.empty())
            return;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            old_cwd_ = cwd;
        if (old_cwd_.empty() || chdir(path_.c_str()) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
            path_.clear();
        }
    }
    ~TempFolder()
    {
        if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0)
            return;
        if (path_.empty())
            return;
        if (keep_) {
            std::fprintf(stderr, "kept the folder for a look: %s\n", path_.c_str());
            return;
        }
        // Permissions a test took away come back first, so that everything can go.
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Leaves the folder behind, named on standard error, so that a failed run can be looked at.
    void keep() { keep_ = true; }

    static std::string read_file(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

  private:
    std::filesystem::path path_;
    std::string old_cwd_;
    bool keep_ = false;
};

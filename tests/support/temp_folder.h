// A fresh folder as the current directory for one test, removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class TempFolder {
  public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvantis-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            old_cwd_ = cwd;
        if (!path_.empty() && chdir(path_.c_str()) != 0)
            path_.clear();
    }
    ~TempFolder()
    {
        if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0)
            return;
        if (path_.empty())
            return;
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
    const std::string& path() const { return path_; }

    static std::string read_file(const std::string& name)
    {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

  private:
    std::string path_;
    std::string old_cwd_;
};

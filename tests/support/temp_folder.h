// A fresh folder for one test or one run of the program, removed with all it holds afterwards.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        // Made, not only looked for, so that two runs never share a folder; the
        // owner's alone, as mkdtemp would make it.
        std::random_device seed;
        std::mt19937_64 random(seed());
        constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
            std::string name = "korvantis-" + std::string(tag) + "-";
            for (int i = 0; i < 6; ++i)
                name += letters[random() % letters.size()];
            if (fs::create_directory(base / name, error))
                path_ = base / name;
        }
        if (path_.empty())
            return;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, error);
        if (use != Use::current)
            return;
        old_cwd_ = fs::current_path(error);
        if (!error)
            fs::current_path(path_, error);
        if (error || old_cwd_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
            path_.clear();
            old_cwd_.clear();
        }
    }
    ~TempFolder()
    {
        std::error_code back;
        if (!old_cwd_.empty())
            std::filesystem::current_path(old_cwd_, back);
        if (back)
            return;
        if (path_.empty())
            return;
        if (keep_) {
            std::fprintf(stderr, "kept the folder for a look: %s\n", path_.string().c_str());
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
    std::filesystem::path old_cwd_;
    bool keep_ = false;
};

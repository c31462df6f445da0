// A fresh folder as the current directory for one test, removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// Makes a temporary folder, enters it, and on destruction goes back to the old directory before
// deleting the folder with all it holds. The current directory belongs to the whole process, so
// two of these must be nested, not interleaved. Check ok() before relying on the folder.
class TempFolder {
  public:
    TempFolder()
    {
        char pattern[] = "/tmp/korvantis-test-XXXXXX";
        // mkdtemp writes the final name over the Xs, so the pattern must be a writable array.
        if (mkdtemp(pattern))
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
        if (!path_.empty())
            if (std::system(("chmod -R u+rwx '" + path_ + "' && rm -rf '" + path_ + "'").c_str()) != 0)
                return;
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

// The files a run reads and writes, in one list, so that no output of the run is ever one of its inputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ProgramFiles {
  public:
    // Outputs of one group may name the same file (a script that takes two
    // screenshots into one name); every other pair must be distinct files.
    static constexpr int own_group = -1;

    // `what` names the file in a message: "the script", "--audio", "script:3".
    void add_input(std::string what, std::string path);
    void add_output(std::string what, std::string path, int group = own_group);
    // The first output that is the same file as another entry of the list,
    // as one line for standard error; nullopt when there is none. Devices
    // such as /dev/null are no one's input and never count.
    std::optional<std::string> first_clash() const;
    void clear() { files_.clear(); }

  private:
    struct File {
        std::string what;
        std::string path;
        bool output = false;
        int group = own_group;
    };
    std::vector<File> files_;
};

// The run's own list: the program adds what it knows at the start, a host what its script names.
ProgramFiles& program_files();

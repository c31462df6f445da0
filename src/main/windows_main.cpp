// The program's entry on Windows: the command line comes in UTF-16, and goes on
// as UTF-8, as every path the program handles is written.
#include <filesystem>
#include <string>
#include <vector>

#include "main/program.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::u8string text = std::filesystem::path(argv[i]).u8string();
        arguments.emplace_back(text.begin(), text.end());
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return run_korvantis(argc, pointers.data());
}

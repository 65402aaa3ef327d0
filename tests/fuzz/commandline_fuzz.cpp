// Random argument vectors through the command-line join and the chain-resume
// check. The input's bytes, cut at every NUL, are argv[0], argv[1], ...;
// the result must be the arguments after the program name joined with single
// blanks, less a well-formed chain marker tail, and no file may appear in
// (or vanish from) the working directory, which starts empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/host.h"

static std::string* WorkingDirectory = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/scatter-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
        abort();
    WorkingDirectory = new std::string(folder);
    return 0;
}

static bool WorkingDirectoryUntouched()
{
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr || *WorkingDirectory != here)
        return false;
    DIR* folder = opendir(".");
    if (folder == nullptr)
        return false;
    bool empty = true;
    while (const dirent* entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            empty = false;
    }
    closedir(folder);
    return empty;
}

// What the command string must hold, worked out from the rules alone.
static std::string Expected(const std::vector<std::string>& arguments)
{
    std::string joined;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1)
            joined.push_back(' ');
        joined += arguments[i];
    }
    static const std::string tag = "(unique-tag:=/@*$+-)chain";
    const size_t n = joined.size();
    if (n >= 32 && joined.substr(n - 4) == ".tmp" && joined.substr(n - 32, tag.size()) == tag) {
        joined.resize(n - 32);
        if (!joined.empty())
            joined.pop_back();
    }
    return joined;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(static_cast<char>(data[i]));
    }
    // Each argument in a block of its own, exactly as long as it is, so
    // that a read past its end is caught.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        char* copy = static_cast<char*>(malloc(argument.size() + 1));
        memcpy(copy, argument.c_str(), argument.size() + 1);
        argv.push_back(copy);
    }
    argv.push_back(nullptr);

    Host_BuildCommandString(static_cast<int>(arguments.size()), argv.data());
    std::string joined = Expected({arguments.begin(), arguments.end()});
    Host_ChainResume();
    if (CommandString != joined)
        __builtin_trap();
    // A second check changes nothing unless the shortened string is marked
    // again, and then only as the rules say.
    Host_ChainResume();
    if (CommandString != Expected({std::string(), joined}))
        __builtin_trap();
    if (!WorkingDirectoryUntouched())
        __builtin_trap();

    for (char* copy : argv)
        free(copy);
    return 0;
}

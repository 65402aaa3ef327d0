// The command line: CommandString, the chain-resume check, and the folder
// the working directory is set to.
#include <string>

#include "host/host.h"

void Host_BuildCommandString(int argc, char** argv)
{
    CommandString.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            CommandString += ' ';
        CommandString += argv[i];
    }
}

// The tail another program's chaining facility appends: this tag, then the
// hand-over file's name "chain???.tmp".
static const char ChainTag[] = "(unique-tag:=/@*$+-)chain";
constexpr size_t ChainTailSize = 32;
constexpr size_t ChainTagSize = sizeof ChainTag - 1;

void Host_ChainResume()
{
    const std::string& command = CommandString;
    if (command.size() < ChainTailSize)
        return;
    if (command.compare(command.size() - 4, 4, ".tmp") != 0)
        return;
    if (command.compare(command.size() - ChainTailSize, ChainTagSize, ChainTag) != 0)
        return;
    // The hand-over file belongs to a facility this system does not have,
    // and its name comes from the command line: it is neither read nor
    // deleted. Only the tail and the blank before it go.
    CommandString.resize(command.size() - ChainTailSize);
    if (!CommandString.empty())
        CommandString.pop_back();
}

std::string Host_ExecutableFolder(const std::string& path)
{
    size_t cut = path.find_last_of("/\\:");
    if (cut == std::string::npos)
        return path;
    if (path[cut] == ':')
        return path.substr(0, cut + 1);
    if (cut == 0 && path[0] == '/')
        return "/";
    return path.substr(0, cut);
}

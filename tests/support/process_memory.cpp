// Reading a running program's globals (see process_memory.h).
#include "process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

// The symbols the executable defines, by their offset in it.
static std::map<std::string, unsigned long> SymbolOffsets(const std::string& binary)
{
    std::map<std::string, unsigned long> offsets;
    FILE* listing = popen(("nm --defined-only '" + binary + "'").c_str(), "r");
    if (listing == nullptr)
        return offsets;
    char line[1024];
    while (fgets(line, sizeof line, listing) != nullptr) {
        unsigned long value = 0;
        char kind = 0;
        char name[900];
        // A line such as "0000000000004010 B Counter" stores 0x4010 under Counter. Lines without
        // all three fields are skipped, and a repeated name keeps its last value.
        if (sscanf(line, "%lx %c %899s", &value, &kind, name) == 3)
            offsets[name] = value;
    }
    pclose(listing);
    return offsets;
}

// Where the executable's first page is mapped in the process.
static unsigned long LoadBase(pid_t pid, const std::string& binary)
{
    char resolved[4096];
    // The maps file lists absolute paths with links resolved, so the given path must be brought to
    // that form before comparing.
    if (realpath(binary.c_str(), resolved) == nullptr)
        return 0;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0;
        unsigned long offset = 0;
        char path[4096] = "";
        // Only the mapping at file offset 0 gives the base; later segments of the same file start
        // higher. Anonymous mappings have no path and fail the count of 3.
        if (sscanf(line.c_str(), "%lx-%*[0-9a-f] %*s %lx %*s %*s %4095s", &start, &offset, path) == 3 && offset == 0 &&
            std::string(path) == resolved)
            return start;
    }
    return 0;
}

bool ProcessMemory_Open(ProcessMemory* memory, pid_t pid, const std::string& binary)
{
    // Releases an earlier file when the structure is reused; a new one holds -1, so nothing is
    // closed.
    ProcessMemory_Close(memory);
    memory->symbols = SymbolOffsets(binary);
    memory->base = LoadBase(pid, binary);
    memory->file = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    // The file may be open even when this is false, so ProcessMemory_Close is due either way.
    return memory->file >= 0 && memory->base != 0 && !memory->symbols.empty();
}

void ProcessMemory_Close(ProcessMemory* memory)
{
    if (memory->file >= 0)
        close(memory->file);
    memory->file = -1;
}

bool ProcessMemory_Has(const ProcessMemory& memory, const std::string& symbol)
{
    return memory.symbols.count(symbol) != 0;
}

bool ProcessMemory_Read(const ProcessMemory& memory, const std::string& symbol, size_t offset, void* out,
                        size_t size)
{
    const auto found = memory.symbols.find(symbol);
    if (found == memory.symbols.end() || memory.file < 0)
        return false;
    const off_t address = static_cast<off_t>(memory.base + found->second + offset);
    // A short read counts as failure, though out may then be partly written.
    return pread(memory.file, out, size, address) == static_cast<ssize_t>(size);
}

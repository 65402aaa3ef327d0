// Reading the globals of a running program of this build from its memory
// (/proc/PID/mem), for tests that check the state a real window leaves:
// rings, KeysDown, the pause and close words. A read is not synchronised
// with the program: a value being written at that moment may come torn, so
// a test polls until what it reads settles.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <sys/types.h>

struct ProcessMemory {
    int file = -1;           // /proc/PID/mem
    unsigned long base = 0;  // where the executable is mapped
    std::map<std::string, unsigned long> symbols;  // offsets in the executable
};

// Opens the memory of process `pid`, which runs `binary`, and reads the
// executable's symbols. False when either could not be had.
bool ProcessMemory_Open(ProcessMemory* memory, pid_t pid, const std::string& binary);

// Closes what ProcessMemory_Open opened. Safe to call twice.
void ProcessMemory_Close(ProcessMemory* memory);

// Whether the executable defines `symbol`.
bool ProcessMemory_Has(const ProcessMemory& memory, const std::string& symbol);

// Copies `size` bytes at `offset` into the global `symbol`. False when the
// symbol is unknown or the process's memory could not be read.
bool ProcessMemory_Read(const ProcessMemory& memory, const std::string& symbol, size_t offset, void* out,
                        size_t size);

// The value of type T at `offset` into `symbol`; T{} when it could not be
// read.
template <typename T>
T ProcessMemory_Value(const ProcessMemory& memory, const std::string& symbol, size_t offset = 0)
{
    T value{};
    if (!ProcessMemory_Read(memory, symbol, offset, &value, sizeof value))
        return T{};
    return value;
}

// Reads /proc/self/maps line by line with plain system calls and fixed storage, so the crash
// path can list the process's mappings without the allocator.
#pragma once

#include <cstdint>

namespace BreakpadQt {

struct Mapping
{
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    bool executable = false;
    const char *path = nullptr; // points into the reader's buffer; empty for anonymous mappings
};

class ProcMaps
{
public:
    ProcMaps();
    ~ProcMaps();
    ProcMaps(const ProcMaps &) = delete;
    ProcMaps &operator=(const ProcMaps &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The next mapping, valid until the next call; false at the end.
    bool next(Mapping &mapping);

    // The end of the mapping that holds the address, or 0.
    static uint64_t endOfMappingHolding(uint64_t address);

private:
    bool nextLine(char *&line);

    int m_fd = -1;
    char m_buffer[8192];
    int m_begin = 0;
    int m_end = 0;
};

} // namespace BreakpadQt

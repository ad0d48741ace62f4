#pragma once

#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace bench {

// The process's resident size now, in MB.
inline double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the process's allocator has handed out and not had back, in all its arenas, in MB: unlike
// the resident size, blind to pages the allocator keeps after they were freed.
inline double heapInUseMegabytes() {
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

}  // namespace bench

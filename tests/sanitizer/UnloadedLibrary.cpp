// A library the leak probe loads and unloads at run time, as a toolkit loads and drops a GL
// driver: it holds one block while loaded, as a driver holds its state, and leaks another.
#include <cstdlib>

extern "C" {

void *heldByUnloadedLibrary;
void *volatile lostByUnloadedLibrary;

__attribute__((noinline)) void holdAndLeakOneBlockEach()
{
    heldByUnloadedLibrary = std::malloc(128);
    lostByUnloadedLibrary = std::malloc(64);
    lostByUnloadedLibrary = nullptr;
}

}

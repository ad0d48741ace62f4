// Linked into every program of the sanitizer build (cmake/Sanitizers.cmake), where it takes the
// place of the system's dlclose: a library loaded at run time stays until the process ends.
// LeakSanitizer looks for leaks only then. A library unloaded before, a GL driver its loader
// drops with the display for one, would leave the blocks it still held with nothing pointing at
// them, and their allocation stacks at addresses no library holds any more, or another library
// loaded there since: no suppression could name the library they came from.
#include <dlfcn.h>

int dlclose(void *handle)
{
    (void)handle;
    return 0;
}

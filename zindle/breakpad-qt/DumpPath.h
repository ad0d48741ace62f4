// "<directory>/<id>.dmp" into fixed storage, cut at its capacity; safe in a signal handler.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace BreakpadQt {

inline const char *composeDumpPath(char *out, size_t capacity, const char *directory, const char *id)
{
    size_t at = 0;
    for (const char *part : {directory, "/", id, ".dmp"})
        for (; *part && at + 1 < capacity; ++part)
            out[at++] = *part;
    out[at] = '\0';
    return out;
}

} // namespace BreakpadQt

/*
 * Turns the text of /proc/self/maps into Mapping values, one line at a time. next() asks
 * nextLine() for a line cut out of the fixed buffer and parses it in place, so a mapping's path is
 * a pointer into that buffer and the following call may overwrite it. endOfMappingHolding() runs a
 * reader of its own and does not disturb one in use.
 */
#include "zindle/breakpad-qt/ProcMaps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace BreakpadQt {

namespace {

// Moves text to the first character that is not a lowercase hex digit; next() relies on this to
// find the separator.
uint64_t parseHex(const char *&text)
{
    uint64_t value = 0;
    for (;; ++text) {
        const char c = *text;
        if (c >= '0' && c <= '9')
            value = value * 16 + uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + uint64_t(c - 'a' + 10);
        else
            return value;
    }
}

const char *skipField(const char *text)
{
    while (*text && *text != ' ')
        ++text;
    while (*text == ' ')
        ++text;
    return text;
}

} // namespace

ProcMaps::ProcMaps() : m_fd(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}

ProcMaps::~ProcMaps()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcMaps::nextLine(char *&line)
{
    for (;;) {
        char *newline = static_cast<char *>(std::memchr(m_buffer + m_begin, '\n', size_t(m_end - m_begin)));
        if (newline) {
            *newline = '\0';
            line = m_buffer + m_begin;
            m_begin = int(newline - m_buffer) + 1;
            return true;
        }
        // Keep the partial line, refill behind it; a line longer than the buffer is dropped.
        const int kept = m_end - m_begin;
        // Emptying a full buffer also leaves room to read into; a zero-length read would look like
        // the end of the file.
        if (kept == int(sizeof m_buffer))
            m_begin = m_end = 0;
        else {
            std::memmove(m_buffer, m_buffer + m_begin, size_t(kept));
            m_begin = 0;
            m_end = kept;
        }
        ssize_t got;
        do
            got = ::read(m_fd, m_buffer + m_end, sizeof m_buffer - size_t(m_end));
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        m_end += int(got);
    }
}

bool ProcMaps::next(Mapping &mapping)
{
    char *line = nullptr;
    if (m_fd < 0 || !nextLine(line))
        return false;
    // "start-end perms offset dev inode path"
    const char *cursor = line;
    // For "7f1000-7f3000 r-xp 00002000 08:01 42 /lib/a.so", start stops at the dash, which is
    // stepped over, and end stops at the blank before the permissions.
    mapping.start = parseHex(cursor);
    ++cursor;
    mapping.end = parseHex(cursor);
    cursor = skipField(cursor);
    mapping.executable = cursor[0] && cursor[1] && cursor[2] == 'x';
    cursor = skipField(cursor);
    mapping.offset = parseHex(cursor);
    // parseHex stopped at the blank after the offset, so the first skip reaches dev, the second
    // inode and the third the path, empty if there is none.
    cursor = skipField(skipField(skipField(cursor)));
    mapping.path = cursor;
    return true;
}

// Reads the map afresh on each call; end is exclusive, and 0 also results when the file cannot be
// opened.
uint64_t ProcMaps::endOfMappingHolding(uint64_t address)
{
    ProcMaps maps;
    Mapping mapping;
    while (maps.next(mapping))
        if (address >= mapping.start && address < mapping.end)
            return mapping.end;
    return 0;
}

} // namespace BreakpadQt

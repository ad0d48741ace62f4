/*
 * Writes a minidump to an open descriptor in one forward pass, going back only once to fill in the
 * stream directory. The header and an empty directory go first, then each thread's context and
 * stack while the other threads are held stopped, then the lists that refer to them by file
 * offset. Data an offset points to is appended before the record holding that offset, so records
 * wait in static arrays until their list is written. Those arrays are shared by the helpers and
 * overwritten by each dump, so two dumps must not run at once.
 */
#include "zindle/breakpad-qt/MinidumpWriter.h"

#include "zindle/breakpad-qt/MinidumpFormat.h"
#include "zindle/breakpad-qt/ProcMaps.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace BreakpadQt {

namespace md = minidump;

namespace {

// Sizes the reserved directory and goes into the header as the stream count, so it has to match
// the entries writeMinidump fills.
constexpr int kStreamCount = 7;
// The x86-64 System V ABI lets a function keep data in the 128 bytes below the stack pointer
// without moving it, so that area belongs to the live stack.
constexpr uint64_t kRedZone = 128;
constexpr uint64_t kMaxStackBytes = 512 * 1024;
constexpr int kMaxModules = 1024;
constexpr int kMaxPathLength = 4096;

// One entry takes over 4 KiB because of its path, and the full table over 4 MiB, far too much for
// a signal handler's stack.
struct ModuleRange
{
    uint64_t start;
    uint64_t end;
    bool executable;
    char path[kMaxPathLength];
};

// Fixed storage: the crash path must not allocate. One dump is written at a time.
ThreadState g_threads[ThreadSnapshot::kMaxThreads + 1];
md::Thread g_threadRecords[ThreadSnapshot::kMaxThreads + 1];
md::ThreadName g_threadNames[ThreadSnapshot::kMaxThreads + 1];
ModuleRange g_modules[kMaxModules];
md::Module g_moduleRecords[kMaxModules];
uint16_t g_utf16[kMaxPathLength + 1];

// Appends to the file and counts the offset itself, starting from 0, so the descriptor must be
// seekable and stand at the start of the file. It is not closed here. An error sets m_failed for
// good, and writing goes on; the caller checks once at the end.
class Output
{
public:
    explicit Output(int fd) : m_fd(fd) {}

    bool failed() const { return m_failed; }
    uint32_t position() const { return m_position; }

    // Pads the end to 8 bytes and returns it.
    uint32_t align()
    {
        static const char zeros[8] = {};
        // At position 13, for example, 13 % 8 is 5, so 3 zero bytes bring it to 16.
        if (m_position % 8)
            write(zeros, 8 - m_position % 8);
        return m_position;
    }

    // Appends at the end, 8-aligned; returns where the bytes start.
    uint32_t append(const void *data, size_t size)
    {
        const uint32_t at = align();
        write(data, size);
        return at;
    }

    // Appends right behind what is there (records that follow their count).
    void appendPacked(const void *data, size_t size) { write(data, size); }

    // Overwrites bytes already in the file, then seeks back to m_position so that later appends
    // still land at the end. m_position itself does not change.
    void writeAt(uint32_t at, const void *data, size_t size)
    {
        if (::lseek(m_fd, at, SEEK_SET) < 0 || !writeAll(data, size))
            m_failed = true;
        ::lseek(m_fd, m_position, SEEK_SET);
    }

private:
    void write(const void *data, size_t size)
    {
        if (!writeAll(data, size))
            m_failed = true;
        m_position += uint32_t(size);
    }

    // write() may take only part of the data or be interrupted by a signal, so it loops until all
    // is out. Stack memory that cannot be read comes back as an error from write() and not as a
    // second fault.
    bool writeAll(const void *data, size_t size)
    {
        const char *bytes = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t written = ::write(m_fd, bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes += written;
            size -= size_t(written);
        }
        return true;
    }

    int m_fd;
    uint32_t m_position = 0;
    bool m_failed = false;
};

void toContext(const ThreadState &state, md::ContextAmd64 &context)
{
    std::memset(&context, 0, sizeof context);
    const greg_t *r = state.registers;
    context.contextFlags = md::kContextAmd64Full;
    context.mxCsr = state.floatState.mxcsr;
    // Three 16-bit selectors share this register slot: cs in bits 0-15, gs in 16-31, fs in 32-47.
    // copyRegisters packs the other threads' values the same way.
    const uint64_t csgsfs = uint64_t(r[REG_CSGSFS]);
    context.cs = uint16_t(csgsfs);
    context.gs = uint16_t(csgsfs >> 16);
    context.fs = uint16_t(csgsfs >> 32);
    context.eflags = uint32_t(r[REG_EFL]);
    context.rax = uint64_t(r[REG_RAX]);
    context.rcx = uint64_t(r[REG_RCX]);
    context.rdx = uint64_t(r[REG_RDX]);
    context.rbx = uint64_t(r[REG_RBX]);
    context.rsp = uint64_t(r[REG_RSP]);
    context.rbp = uint64_t(r[REG_RBP]);
    context.rsi = uint64_t(r[REG_RSI]);
    context.rdi = uint64_t(r[REG_RDI]);
    context.r8 = uint64_t(r[REG_R8]);
    context.r9 = uint64_t(r[REG_R9]);
    context.r10 = uint64_t(r[REG_R10]);
    context.r11 = uint64_t(r[REG_R11]);
    context.r12 = uint64_t(r[REG_R12]);
    context.r13 = uint64_t(r[REG_R13]);
    context.r14 = uint64_t(r[REG_R14]);
    context.r15 = uint64_t(r[REG_R15]);
    context.rip = uint64_t(r[REG_RIP]);
    static_assert(sizeof context.floatSave == sizeof state.floatState);
    std::memcpy(context.floatSave, &state.floatState, sizeof context.floatSave);
}

// Context, then the stack from just below the stack pointer to the top of its mapping.
md::Thread writeThread(Output &out, const ThreadState &state)
{
    md::Thread record{};
    record.threadId = uint32_t(state.tid);
    md::ContextAmd64 context;
    toContext(state, context);
    record.threadContext = {sizeof context, out.append(&context, sizeof context)};

    const uint64_t stackPointer = context.rsp;
    const uint64_t top = ProcMaps::endOfMappingHolding(stackPointer);
    // top is 0 when no mapping holds the stack pointer, as after a wild jump of rsp; the thread
    // then keeps its registers but gets no stack.
    if (top > stackPointer) {
        // With rsp at 0x7ffe1000 the copy starts at 0x7ffe0f80. If that address lies in another
        // mapping or in none, the copy starts at rsp itself.
        uint64_t start = stackPointer - kRedZone;
        if (ProcMaps::endOfMappingHolding(start) != top)
            start = stackPointer;
        uint64_t size = top - start;
        // Cuts at the high end, so the innermost frames, nearest the stack pointer, are the ones
        // kept.
        if (size > kMaxStackBytes)
            size = kMaxStackBytes;
        record.stack.startOfMemoryRange = start;
        record.stack.memory = {uint32_t(size), out.append(reinterpret_cast<const void *>(start), size)};
    }
    return record;
}

// Mapped files, one module per run of consecutive mappings of the same path; only those with
// code are kept.
int collectModules()
{
    ProcMaps maps;
    Mapping mapping;
    int count = 0;
    while (maps.next(mapping)) {
        if (mapping.path[0] != '/')
            continue;
        // Skipped anonymous mappings do not end a run, since the comparison is with the last file
        // recorded.
        ModuleRange *last = count ? &g_modules[count - 1] : nullptr;
        if (last && std::strcmp(last->path, mapping.path) == 0) {
            last->end = mapping.end;
            last->executable |= mapping.executable;
            continue;
        }
        if (last && !last->executable)
            --count; // reuse the slot of a data-only file
        // Tested after a data-only slot was given back, so a full table can still replace its last
        // entry.
        if (count == kMaxModules)
            break;
        ModuleRange &module = g_modules[count++];
        // Taking off the file offset gives where the file's first byte would be mapped: a run
        // starting at 0x401000 with offset 0x1000 has base 0x400000.
        module.start = mapping.start - mapping.offset;
        module.end = mapping.end;
        module.executable = mapping.executable;
        std::strncpy(module.path, mapping.path, sizeof module.path - 1);
        module.path[sizeof module.path - 1] = '\0';
    }
    // The loop drops a data-only file only when the next one arrives, so the last file is checked
    // here.
    if (count && !g_modules[count - 1].executable)
        --count;
    return count;
}

// A length-prefixed UTF-16 string; bytes above ASCII are widened as they are.
uint32_t writeString(Output &out, const char *text)
{
    uint32_t length = 0;
    while (text[length] && length < kMaxPathLength) {
        // The cast stops sign extension: byte 0xc3 becomes 0x00c3, not 0xffc3.
        g_utf16[length] = uint8_t(text[length]);
        ++length;
    }
    g_utf16[length] = 0;
    // The prefix counts bytes without the terminator: "ab" gives 4, followed by 6 bytes of text
    // and terminator.
    const uint32_t bytes = length * 2;
    const uint32_t at = out.append(&bytes, sizeof bytes);
    out.appendPacked(g_utf16, bytes + 2);
    return at;
}

md::LocationDescriptor writeModuleList(Output &out)
{
    const int count = collectModules();
    // Names are appended in this first pass because the records must follow their count without
    // gaps.
    for (int i = 0; i < count; ++i) {
        md::Module &record = g_moduleRecords[i];
        std::memset(&record, 0, sizeof record);
        record.baseOfImage = g_modules[i].start;
        record.sizeOfImage = uint32_t(g_modules[i].end - g_modules[i].start);
        record.moduleNameRva = writeString(out, g_modules[i].path);
    }
    const uint32_t number = uint32_t(count);
    const uint32_t at = out.append(&number, sizeof number);
    out.appendPacked(g_moduleRecords, count * sizeof(md::Module));
    return {uint32_t(sizeof number + count * sizeof(md::Module)), at};
}

// Names of the first count threads, in the thread list's order.
md::LocationDescriptor writeThreadNames(Output &out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        g_threadNames[i] = {uint32_t(g_threads[i].tid), writeString(out, g_threads[i].name)};
    const uint32_t at = out.append(&count, sizeof count);
    out.appendPacked(g_threadNames, count * sizeof(md::ThreadName));
    return {uint32_t(sizeof count + count * sizeof(md::ThreadName)), at};
}

md::LocationDescriptor writeSystemInfo(Output &out)
{
    md::SystemInfo info{};
    info.processorArchitecture = md::kArchitectureAmd64;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.numberOfProcessors = uint8_t(processors > 255 ? 255 : processors);
    info.platformId = md::kPlatformLinux;
    struct utsname name;
    if (::uname(&name) == 0) {
        const char *cursor = name.release;
        uint32_t *parts[] = {&info.majorVersion, &info.minorVersion, &info.buildNumber};
        // Release "5.15.0-91" yields 5, 15 and 0; parsing stops at the dash, and a part with no
        // digits stays 0.
        for (uint32_t *part : parts) {
            while (*cursor >= '0' && *cursor <= '9')
                *part = *part * 10 + uint32_t(*cursor++ - '0');
            if (*cursor == '.')
                ++cursor;
        }
    }
    info.csdVersionRva = writeString(out, "");
    return {sizeof info, out.append(&info, sizeof info)};
}

md::LocationDescriptor writeMaps(Output &out)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {0, 0};
    char buffer[4096];
    // Aligned once here, then packed: padding between chunks would corrupt the text. The size is
    // summed up because /proc files do not report one.
    const uint32_t at = out.align();
    uint32_t size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        out.appendPacked(buffer, size_t(got));
        size += uint32_t(got);
    }
    ::close(fd);
    return {size, at};
}

} // namespace

bool writeMinidump(int fd, const ThreadState &caller, const CrashSignal *crash)
{
    Output out(fd);
    md::Header header{md::kSignature, md::kVersion, kStreamCount, sizeof(md::Header), 0, uint32_t(::time(nullptr)), 0};
    md::DirectoryEntry directory[kStreamCount] = {};
    out.append(&header, sizeof header);
    out.append(directory, sizeof directory);

    g_threads[0] = caller;
    // Slot 0 is the caller's, so the others fill slots 1 to others, and the loop below includes
    // others itself.
    const int others = ThreadSnapshot::captureOthers(g_threads + 1, ThreadSnapshot::kMaxThreads);
    uint32_t threadCount = 0;
    for (int i = 0; i <= others; ++i) {
        if (!g_threads[i].captured)
            continue;
        // threadCount never exceeds i, so this overwrites no entry that is still to be read.
        g_threads[threadCount] = g_threads[i]; // the written ones first, in the list's order
        ThreadSnapshot::readName(g_threads[threadCount]);
        g_threadRecords[threadCount] = writeThread(out, g_threads[threadCount]);
        ++threadCount;
    }
    // Only after the last stack is written may the threads run again, or stacks would no longer
    // match the saved registers.
    ThreadSnapshot::release();

    const uint32_t threadListAt = out.append(&threadCount, sizeof threadCount);
    out.appendPacked(g_threadRecords, threadCount * sizeof(md::Thread));
    directory[0] = {md::ThreadListStream, {uint32_t(sizeof threadCount + threadCount * sizeof(md::Thread)), threadListAt}};

    // Stacks again as plain memory ranges, for readers that look there.
    const uint32_t memoryAt = out.append(&threadCount, sizeof threadCount);
    for (uint32_t i = 0; i < threadCount; ++i)
        out.appendPacked(&g_threadRecords[i].stack, sizeof(md::MemoryDescriptor));
    directory[1] = {md::MemoryListStream, {uint32_t(sizeof threadCount + threadCount * sizeof(md::MemoryDescriptor)), memoryAt}};

    // Written without a crash too, with code, flags and address left 0. The context is shared with
    // the first thread record, which is the caller's provided its state is marked captured.
    md::ExceptionStreamRecord exception{};
    exception.threadId = uint32_t(caller.tid);
    exception.threadContext = g_threadRecords[0].threadContext;
    if (crash) {
        exception.exceptionRecord.exceptionCode = uint32_t(crash->number);
        exception.exceptionRecord.exceptionFlags = uint32_t(crash->code);
        exception.exceptionRecord.exceptionAddress = crash->address;
    }
    directory[2] = {md::ExceptionStream, {sizeof exception, out.append(&exception, sizeof exception)}};
    directory[3] = {md::ModuleListStream, writeModuleList(out)};
    directory[4] = {md::SystemInfoStream, writeSystemInfo(out)};
    directory[5] = {md::LinuxMapsStream, writeMaps(out)};
    directory[6] = {md::ThreadNamesStream, writeThreadNames(out, threadCount)};

    // The directory was reserved right behind the 32-byte header, and its offsets are known only
    // now.
    out.writeAt(sizeof header, directory, sizeof directory);
    return !out.failed();
}

} // namespace BreakpadQt

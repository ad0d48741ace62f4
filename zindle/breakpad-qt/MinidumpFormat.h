// On-disk records of the minidump format that our writer emits (x86-64 Linux flavour): the
// header, the stream directory and the streams a reader needs to walk a crashed process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace BreakpadQt::minidump {

// Stored little-endian, the value puts the bytes 4d 44 4d 50 first in the file.
constexpr uint32_t kSignature = 0x504d444d; // "MDMP"
constexpr uint32_t kVersion = 0xa793;

// writeMinidump fills one directory entry for each of these values; another stream needs a value
// here, a higher kStreamCount and a slot of its own.
enum StreamType : uint32_t {
    ThreadListStream = 3,
    ModuleListStream = 4,
    MemoryListStream = 5,
    ExceptionStream = 6,
    SystemInfoStream = 7,
    ThreadNamesStream = 24,
    LinuxMapsStream = 0x47670009,
};

constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
// AMD64 context with control, integer, segment and floating-point registers.
constexpr uint32_t kContextAmd64Full = 0x0010000b;

// Both fields count bytes, and rva is an offset from the start of the dump file, not an address in
// the process. A thread whose stack was not found keeps a zeroed descriptor.
struct LocationDescriptor
{
    uint32_t dataSize;
    uint32_t rva;
};

struct MemoryDescriptor
{
    uint64_t startOfMemoryRange;
    LocationDescriptor memory;
};

struct Header
{
    uint32_t signature;
    uint32_t version;
    uint32_t streamCount;
    uint32_t streamDirectoryRva;
    uint32_t checksum;
    uint32_t timeDateStamp;
    uint64_t flags;
};

struct DirectoryEntry
{
    uint32_t streamType;
    LocationDescriptor location;
};

struct Thread
{
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};

// toContext clears the whole record first, so what it does not set, such as ds, es, ss, the debug
// registers and vectorRegisters, reads as zero.
struct ContextAmd64
{
    uint64_t parameterHome[6];
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t cs, ds, es, fs, gs, ss;
    uint32_t eflags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t floatSave[512]; // the FXSAVE image
    uint8_t vectorRegisters[26 * 16];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};

struct Exception
{
    uint32_t exceptionCode; // the signal number
    uint32_t exceptionFlags; // the signal's si_code
    uint64_t exceptionRecord;
    uint64_t exceptionAddress; // the faulting address
    uint32_t numberParameters;
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
};

// The explicit alignment word puts exceptionRecord at offset 8 without hidden padding: 8 + 152 + 8
// = 168 bytes.
struct ExceptionStreamRecord
{
    uint32_t threadId;
    uint32_t alignment;
    Exception exceptionRecord;
    LocationDescriptor threadContext;
};

#pragma pack(push, 4)
// Packed to 4, threadNameRva sits at offset 4; natural alignment would move it to 8 and grow the
// record from 12 to 16 bytes.
struct ThreadName
{
    uint32_t threadId;
    uint64_t threadNameRva; // a length-prefixed UTF-16 string
};

// Packing matters at reserved0: it falls at offset 92, which natural alignment would push to 96,
// making each record 112 bytes and shifting every later one in the list.
struct Module
{
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checksum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
    uint32_t versionInfo[13];
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};
#pragma pack(pop)

struct SystemInfo
{
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t cpuInformation[6];
};

// The structs are written to the file as they lie in memory, so a changed field type or order
// changes the format. These checks stop the build when a size drifts.
static_assert(sizeof(Header) == 32);
static_assert(sizeof(DirectoryEntry) == 12);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(ContextAmd64) == 1232);
// Offsets add up as 48 + 8 + 12 + 4 + 48 + 32 = 152 for rsp; twelve more 8-byte registers give 248
// for rip.
static_assert(offsetof(ContextAmd64, rsp) == 152 && offsetof(ContextAmd64, rip) == 248);
static_assert(sizeof(ExceptionStreamRecord) == 168);
static_assert(sizeof(ThreadName) == 12);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(SystemInfo) == 56);

} // namespace BreakpadQt::minidump

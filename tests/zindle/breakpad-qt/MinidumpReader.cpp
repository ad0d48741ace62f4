/*
 * Decodes a minidump held in memory into plain structs, for threads with x86-64 contexts. The
 * parser checks the header, notes each directory entry's size and offset, and then decodes the
 * thread list, thread names, exception and modules; names come after threads because they are
 * attached to threads already read. The bytes are reached through Reader, which answers zero or
 * empty for a range outside the file and keeps the first error. Loops stop on that error, and it
 * ends up in the result, so a caller must find it empty before relying on the other fields.
 */
#include "tests/zindle/breakpad-qt/MinidumpReader.h"

#include <QtEndian>

namespace {

constexpr quint32 kThreadList = 3;
constexpr quint32 kModuleList = 4;
constexpr quint32 kException = 6;
constexpr quint32 kThreadNames = 24;
// The rsp and rip offsets below hold for a context record of this size, which is why a thread with
// another size is an error.
constexpr quint32 kContextSize = 1232;
constexpr quint32 kRspOffset = 152;
constexpr quint32 kRipOffset = 248;

// Keeps a reference to the bytes, not a copy, so the array must outlive the reader.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    bool has(quint64 offset, quint64 size)
    {
        // Summed in 64 bits: offset 0xfffffff0 with size 32 gives 0x100000010 and is refused
        // instead of wrapping round to 16. An empty range at the very end passes.
        if (offset + size <= quint64(m_bytes.size()))
            return true;
        if (m_error.isEmpty())
            m_error = QStringLiteral("reference %1+%2 beyond the file's %3 bytes").arg(offset).arg(size).arg(m_bytes.size());
        return false;
    }
    quint16 u16(quint64 at) { return has(at, 2) ? qFromLittleEndian<quint16>(m_bytes.constData() + at) : 0; }
    quint32 u32(quint64 at) { return has(at, 4) ? qFromLittleEndian<quint32>(m_bytes.constData() + at) : 0; }
    quint64 u64(quint64 at) { return has(at, 8) ? qFromLittleEndian<quint64>(m_bytes.constData() + at) : 0; }
    QByteArray bytes(quint64 at, quint32 size) { return has(at, size) ? m_bytes.mid(int(at), int(size)) : QByteArray(); }

    QString string(quint32 at)
    {
        // The length counts bytes, not characters, and the UTF-16 units follow it: a length of 8
        // reads four units, at offsets 4, 6, 8 and 10.
        const quint32 length = u32(at);
        QString text;
        for (quint32 i = 0; i < length; i += 2)
            text.append(QChar(u16(at + 4 + i)));
        return text;
    }

    void fail(const QString &error)
    {
        // The first error stays, since later ones may merely follow from it.
        if (m_error.isEmpty())
            m_error = error;
    }

private:
    const QByteArray &m_bytes;
    QString m_error;
};

} // namespace

// The pointer leads into the threads vector and lasts only while the dump lives and that vector is
// unchanged.
const DumpThread *ParsedDump::thread(quint32 id) const
{
    for (const DumpThread &t : threads)
        if (t.id == id)
            return &t;
    return nullptr;
}

const DumpModule *ParsedDump::moduleHolding(quint64 address) const
{
    for (const DumpModule &m : modules)
        if (address >= m.base && address < m.base + m.size)
            return &m;
    return nullptr;
}

ParsedDump parseMinidump(const QByteArray &bytes)
{
    ParsedDump dump;
    Reader in(bytes);
    // Only the low 16 bits of the second word are compared. An empty file reads as zeros and ends
    // here too, with this message instead of the range error.
    if (in.u32(0) != 0x504d444d || (in.u32(4) & 0xffff) != 0xa793) {
        dump.error = QStringLiteral("no minidump header");
        return dump;
    }
    const quint32 streams = in.u32(8);
    const quint32 directory = in.u32(12);
    QMap<quint32, quint32> rvas;
    for (quint32 i = 0; i < streams && !in.failed(); ++i) {
        // An entry takes 12 bytes: type, size, offset. With the directory at 32, entry 2 starts at
        // 56. If a type repeats, its last entry wins in both maps.
        const quint32 at = directory + i * 12;
        const quint32 type = in.u32(at);
        dump.streamSizes.insert(type, in.u32(at + 4));
        rvas.insert(type, in.u32(at + 8));
        // The result is not needed, as a bad range is kept as the error. Checking here covers
        // streams that are not decoded below as well.
        in.has(in.u32(at + 8), in.u32(at + 4));
    }

    if (rvas.contains(kThreadList)) {
        const quint32 at = rvas[kThreadList];
        const quint32 count = in.u32(at);
        // The size must fit exactly: four threads take 4 + 4 * 48 = 196 bytes. On a mismatch the
        // loop below does not start.
        if (dump.streamSizes[kThreadList] != 4 + count * 48)
            in.fail(QStringLiteral("thread list size does not match its count"));
        for (quint32 i = 0; i < count && !in.failed(); ++i) {
            const quint32 record = at + 4 + i * 48;
            DumpThread thread;
            thread.id = in.u32(record);
            thread.stackStart = in.u64(record + 24);
            // The record stores the size before the offset, while bytes() takes the offset first.
            thread.stack = in.bytes(in.u32(record + 36), in.u32(record + 32));
            const quint32 contextSize = in.u32(record + 40);
            const quint32 context = in.u32(record + 44);
            if (contextSize != kContextSize)
                in.fail(QStringLiteral("thread context of %1 bytes").arg(contextSize));
            thread.rsp = in.u64(context + kRspOffset);
            thread.rip = in.u64(context + kRipOffset);
            dump.threads.append(thread);
        }
    }
    if (rvas.contains(kThreadNames)) {
        const quint32 at = rvas[kThreadNames];
        const quint32 count = in.u32(at);
        if (dump.streamSizes[kThreadNames] != 4 + count * 12)
            in.fail(QStringLiteral("thread name list size does not match its count"));
        for (quint32 i = 0; i < count && !in.failed(); ++i) {
            const quint32 record = at + 4 + i * 12;
            const quint64 name = in.u64(record + 4);
            for (DumpThread &thread : dump.threads) {
                // A name whose thread is not in the list is dropped, and a thread without an entry
                // keeps an empty name.
                if (thread.id == in.u32(record) && name <= 0xffffffffu)
                    thread.name = in.string(quint32(name));
            }
        }
    }
    if (rvas.contains(kException)) {
        const quint32 at = rvas[kException];
        dump.exceptionThreadId = in.u32(at);
        dump.exceptionCode = in.u32(at + 8);
        dump.exceptionAddress = in.u64(at + 24);
        // Read from the exception's own context, not the thread's, so that a test can compare the
        // two.
        dump.exceptionRip = in.u64(in.u32(at + 164) + kRipOffset);
    }
    if (rvas.contains(kModuleList)) {
        const quint32 at = rvas[kModuleList];
        const quint32 count = in.u32(at);
        for (quint32 i = 0; i < count && !in.failed(); ++i) {
            const quint32 record = at + 4 + i * 108;
            dump.modules.append({in.u64(record), in.u32(record + 8), in.string(in.u32(record + 20))});
        }
    }
    dump.error = in.error();
    return dump;
}

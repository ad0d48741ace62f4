// A client stream's bytes as the network splits them: where they last ended between top-level
// elements must not depend on where the pieces were cut.
#include "tests/fuzz/support/FuzzSupport.h"

#include "zindle/xmpp/StreamElementScanner.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    StreamElementScanner inPieces;
    QByteArray whole;
    fuzz::forEachPacket(data, size, [&](const std::uint8_t *piece, std::size_t length) {
        inPieces.feed(reinterpret_cast<const char *>(piece), qsizetype(length));
        whole.append(reinterpret_cast<const char *>(piece), int(length));
    });
    StreamElementScanner atOnce;
    atOnce.feed(whole.constData(), whole.size());
    FUZZ_CHECK(inPieces.lastBoundary() == atOnce.lastBoundary());
    FUZZ_CHECK(atOnce.lastBoundary() >= 0 && atOnce.lastBoundary() <= whole.size());
    return 0;
}

// Raw stanza text as the XMPP library hands it to the client's log, under every log setting.
// Redacting must be stable: redacting redacted text changes nothing.
#include "tests/fuzz/support/FuzzSupport.h"

#include "zindle/common/XmppLogSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the settings; the rest is the stanza.
    LogOptions options;
    options.verbose = data[0] & 0x01;
    options.stripMessages = data[0] & 0x02;
    options.destination = (data[0] >> 2) & 0x03;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));

    XmppLogSink::loggedText(text, options);
    const QString redacted = XmppLogSink::redactSecrets(text);
    FUZZ_CHECK(XmppLogSink::redactSecrets(redacted) == redacted);
    return 0;
}

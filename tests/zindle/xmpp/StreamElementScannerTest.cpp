#include "zindle/xmpp/StreamElementScanner.h"

#include <gtest/gtest.h>

namespace {
const QByteArray header = QByteArrayLiteral(
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' version='1.0'>");

// Whether the bytes end between top-level elements, fed whole, split at every byte, and one by one.
void expectBoundary(const QByteArray &bytes, bool expected)
{
    StreamElementScanner whole;
    whole.feed(bytes.constData(), bytes.size());
    EXPECT_EQ(whole.atElementBoundary(), expected) << "whole";
    for (int split = 1; split < bytes.size(); ++split) {
        StreamElementScanner pieces;
        pieces.feed(bytes.constData(), split);
        pieces.feed(bytes.constData() + split, bytes.size() - split);
        ASSERT_EQ(pieces.atElementBoundary(), expected) << "split at " << split;
    }
    StreamElementScanner bytewise;
    for (char c : bytes)
        bytewise.feed(&c, 1);
    EXPECT_EQ(bytewise.atElementBoundary(), expected) << "byte by byte";
}
} // namespace

TEST(StreamElementScanner, TellsWhetherTheBytesEndBetweenTopLevelElements)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool boundary;
    } cases[] = {
        {"nothing yet", "", true},
        {"the stream header", header, true},
        {"a header cut short", header.left(header.size() - 1), false},
        {"a whole stanza", header + "<message to='a@b'><body>hi</body></message>", true},
        {"a stanza cut short", header + "<message to='a@b'><body>hi</body>", false},
        {"a start tag cut short", header + "<message to='a@b'", false},
        {"an empty element", header + "<r xmlns='urn:xmpp:sm:3'/>", true},
        {"a whitespace ping after a stanza", header + "<iq type='result' id='1'/>\n ", true},
        {"two stanzas, the second cut short", header + "<iq type='result' id='1'/><message><body>", false},
        {"quoted > and / inside attribute values",
         header + "<message a='x>/' b=\"it's/>\"><body/></message>", true},
        {"quoted > and / before the stanza's end", header + "<message a='x>/' b=\"it's/>\"><body/>", false},
        {"character data and a comment holding markup",
         header + "<message><body><![CDATA[</message><x>]]]></body><!-- </message> --></message>", true},
        {"inside character data", header + "<message><body><![CDATA[</message></body></message>", false},
        {"inside a comment", header + "<message><!-- </message> -></message>", false},
        {"a new stream after sign-in",
         header + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>" + header
             + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>",
         true},
        {"the new stream's features cut short", header + "<success/>" + header + "<stream:features><bind/>", false},
        {"the stream's end", header + "<message><body>bye</body></message></stream:stream>", true},
        {"many-byte characters in text", header + "<message><body>日本語😀</body></message>", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectBoundary(c.bytes, c.boundary);
    }
}

TEST(StreamElementScanner, ResetStartsANewStreamOnAnEncryptedConnection)
{
    StreamElementScanner scanner;
    const QByteArray plain = header + "<message><body>";
    scanner.feed(plain.constData(), plain.size());
    ASSERT_FALSE(scanner.atElementBoundary());

    scanner.reset();
    EXPECT_TRUE(scanner.atElementBoundary());
    const QByteArray encrypted = header + "<stream:features/>";
    scanner.feed(encrypted.constData(), encrypted.size());
    EXPECT_TRUE(scanner.atElementBoundary());
}

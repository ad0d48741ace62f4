/*
 * Checks that the scanner reports the byte offset at which its input last stood between top-level
 * elements of an XMPP stream. A table pairs bytes that end at such a point with bytes that follow
 * but finish nothing, and the expected offset is the size of the first part. One helper feeds each
 * input in several ways, because the result must not depend on how the network cuts the bytes. A
 * last test covers starting over on the same scanner.
 */
#include "zindle/xmpp/StreamElementScanner.h"

#include <gtest/gtest.h>

namespace {
// The stream element stays open, so the elements after it are its children and count as top-level.
// The end of this header is itself a boundary.
const QByteArray header = QByteArrayLiteral(
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' version='1.0'>");

// Where the bytes last ended between top-level elements, fed whole, split at every byte, and
// one by one.
void expectLastBoundary(const QByteArray &bytes, qint64 expected)
{
    StreamElementScanner whole;
    whole.feed(bytes.constData(), bytes.size());
    EXPECT_EQ(whole.lastBoundary(), expected) << "whole";
    // Starting at 1 keeps both pieces non-empty; an empty input has no split at all. The cuts also
    // fall inside tags, quotes, comment and CDATA markers and UTF-8 characters, so the scanner has
    // to carry its state from one feed to the next.
    for (int split = 1; split < bytes.size(); ++split) {
        StreamElementScanner pieces;
        pieces.feed(bytes.constData(), split);
        pieces.feed(bytes.constData() + split, bytes.size() - split);
        // A failed assertion leaves this helper only: the byte-by-byte check is skipped, but the
        // caller goes on to its next case.
        ASSERT_EQ(pieces.lastBoundary(), expected) << "split at " << split;
    }
    StreamElementScanner bytewise;
    for (char c : bytes)
        bytewise.feed(&c, 1);
    EXPECT_EQ(bytewise.lastBoundary(), expected) << "byte by byte";
}
} // namespace

TEST(StreamElementScanner, FindsWhereTheBytesLastEndedBetweenTopLevelElements)
{
    // The bytes are whole + onTheWay: the scanner must find the end of whole.
    const struct {
        const char *name;
        // Sizes are in bytes, not characters. White space after an element belongs here too: the
        // newline and space after a stanza move the boundary on by two.
        QByteArray whole;
        // Starts something that is not finished, so the boundary must not move. In the header cut
        // short, the XML declaration is 21 bytes long; mid() skips those and drops the closing
        // bracket, leaving 21 as the expected offset.
        QByteArray onTheWay;
    } cases[] = {
        {"nothing yet", "", ""},
        {"the stream header", header, ""},
        {"a header cut short", "<?xml version='1.0'?>", header.mid(21, header.size() - 22)},
        {"a whole stanza", header + "<message to='a@b'><body>hi</body></message>", ""},
        {"a stanza cut short", header, "<message to='a@b'><body>hi</body>"},
        {"a start tag cut short", header, "<message to='a@b'"},
        {"an empty element", header + "<r xmlns='urn:xmpp:sm:3'/>", ""},
        {"a whitespace ping after a stanza", header + "<iq type='result' id='1'/>\n ", ""},
        {"a stanza, then the start of the next", header + "<iq type='result' id='1'/>", "<message><body>"},
        {"a short message, then half of a long one", header + "<message><body>hi</body></message> ",
         "<message><body>" + QByteArray(4096, 'x')},
        {"quoted > and / inside attribute values",
         header + "<message a='x>/' b=\"it's/>\"><body/></message>", ""},
        {"quoted > and / before the stanza's end", header, "<message a='x>/' b=\"it's/>\"><body/>"},
        {"character data and a comment holding markup",
         header + "<message><body><![CDATA[</message><x>]]]></body><!-- </message> --></message>", ""},
        {"inside character data", header, "<message><body><![CDATA[</message></body></message>"},
        {"inside a comment", header, "<message><!-- </message> -></message>"},
        {"a new stream after sign-in",
         header + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>" + header
             + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>",
         ""},
        {"the new stream's features cut short", header + "<success/>" + header, "<stream:features><bind/>"},
        {"the stream's end", header + "<message><body>bye</body></message></stream:stream>", ""},
        {"many-byte characters in text", header + "<message><body>日本語😀</body></message>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectLastBoundary(c.whole + c.onTheWay, c.whole.size());
    }
}

TEST(StreamElementScanner, ResetStartsANewStreamOnAnEncryptedConnection)
{
    StreamElementScanner scanner;
    // Stops inside an open body, so the scanner still has two elements open when it is reset.
    const QByteArray plain = header + "<message><body>";
    scanner.feed(plain.constData(), plain.size());
    ASSERT_EQ(scanner.lastBoundary(), header.size());

    scanner.reset();
    // Offsets count from zero again after the reset, so the second check compares with the size of
    // the new bytes alone. If the open message and body survived, the new header would count as
    // nested in them and its end would be no boundary.
    EXPECT_EQ(scanner.lastBoundary(), 0);
    const QByteArray encrypted = header + "<stream:features/>";
    scanner.feed(encrypted.constData(), encrypted.size());
    EXPECT_EQ(scanner.lastBoundary(), encrypted.size());
}

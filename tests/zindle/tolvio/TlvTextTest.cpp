// Text into and out of the engine's fixed-size text record.
#include "zindle/common/TlvText.h"

#include <gtest/gtest.h>

namespace {

TEST(TlvText, TextTooLongIsCutAtTheLastWholeCharacterThatFits)
{
    const QString euro = QString::fromUtf8("\xE2\x82\xAC"); // three UTF-8 bytes
    struct Case {
        QString text;
        int expectedBytes;
    };
    const Case cases[] = {
        {QStringLiteral("scope-1"), 7},
        {QString(5119, QLatin1Char('a')), 5119},
        {QString(5120, QLatin1Char('a')), 5119},
        // 5118 bytes, then a character that would end past the room: left out whole.
        {QString(5118, QLatin1Char('a')) + euro, 5118},
        {QString(5116, QLatin1Char('a')) + euro + euro, 5119},
    };
    for (const Case &c : cases) {
        const TLVString record = toTlvString(c.text);
        EXPECT_EQ(record.length, static_cast<uint32_t>(c.expectedBytes));
        const QString back = fromTlvString(record);
        EXPECT_TRUE(c.text.startsWith(back));
        EXPECT_EQ(back.toUtf8().size(), c.expectedBytes);
    }
}

TEST(TlvText, ALengthBeyondTheRecordIsReadOnlyUpToItsEnd)
{
    TLVString record = toTlvString(QString(TLV_STRING_CAPACITY, QLatin1Char('b')));
    record.body[TLV_STRING_CAPACITY - 1] = 'b';
    record.length = 1u << 30;
    EXPECT_EQ(fromTlvString(record).size(), TLV_STRING_CAPACITY);
}

} // namespace

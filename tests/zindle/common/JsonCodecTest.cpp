/*
 * Checks the JSON codec in both directions with tables of a QVariant and its exact text. The
 * writer tables pin spacing, number forms and escapes, and show that one unwritable member fails
 * the whole value. The reader table mixes strict JSON with the loose forms that are accepted and
 * the broken ones that are refused. Success travels in the ok argument, which these loops preset
 * to the opposite of the expected result, so a call that leaves it untouched is caught. A round
 * trip at the end ties the two halves together.
 */
#include "zindle/common/JsonCodec.h"

#include <QDate>
#include <QSize>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

struct WriteCase {
    const char *name;
    QVariant value;
    QByteArray expected;
};

TEST(JsonCodecWriter, WritesEachKindOfValue)
{
    const QVariantMap nested{{QStringLiteral("list"), QVariantList{1, true}}, {QStringLiteral("n"), QVariant()}};
    // The hash row has a single entry because QHash has no defined order, while QMap sorts its
    // keys, so "b", "a" comes out as "a", "b". A whole double keeps its ".0" and so stays apart
    // from an integer. The double nearest to 1e25 is 10000000000000000905969664, which at 20
    // significant digits gives the text expected here.
    const WriteCase cases[] = {
        {"invalid", QVariant(), "null"},
        {"empty list", QVariantList(), "[  ]"},
        {"empty map", QVariantMap(), "{  }"},
        {"list", QVariantList{1, QStringLiteral("a"), false}, "[ 1, \"a\", false ]"},
        {"string list", QStringList{QStringLiteral("x"), QStringLiteral("y")}, "[ \"x\", \"y\" ]"},
        {"map keys ascending", QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QStringLiteral("x")}},
         "{ \"a\" : \"x\", \"b\" : 1 }"},
        {"one-entry hash", QVariantHash{{QStringLiteral("k"), 2.5}}, "{ \"k\" : 2.5 }"},
        {"nested", nested, "{ \"list\" : [ 1, true ], \"n\" : null }"},
        {"whole double", 2.0, "2.0"},
        {"fraction", 0.5, "0.5"},
        {"large double", 1e25, "1.0000000000000000906e+25"},
        {"negative double", -3.0, "-3.0"},
        {"true", true, "true"},
        {"unsigned", QVariant(quint64(18446744073709551615ULL)), "18446744073709551615"},
        {"negative int", -42, "-42"},
        {"signed 64-bit", QVariant(qint64(-9000000000LL)), "-9000000000"},
        {"byte array", QByteArray("b\xc3\xa4"), "\"b\xc3\xa4\""},
        {"non-ASCII string", QStringLiteral("ü✓"), "\"\xc3\xbc\xe2\x9c\x93\""},
        {"date as string", QDate(2026, 12, 13), "\"2026-12-13\""},
    };
    for (const WriteCase &c : cases) {
        bool ok = false;
        EXPECT_EQ(JsonCodec::writeValue(c.value, ok), c.expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST(JsonCodecWriter, EscapesOnlyTheListedCharacters)
{
    // The slash and the control character U+0001 pass through unchanged; the quote, the backslash
    // and the five named control characters get a backslash.
    const QString text = QStringLiteral("q\" b\\ t\t n\n r\r f\f b\b / \x01");
    EXPECT_EQ(JsonCodec::escapeString(text), QStringLiteral("\"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b / \x01\""));
    // The input is two characters, a backslash and an n. Only the backslash is doubled, so the
    // result cannot be read back as a newline.
    EXPECT_EQ(JsonCodec::writeValue(QStringLiteral("\\n")), QByteArray("\"\\\\n\""));
}

TEST(JsonCodecWriter, AMemberThatCannotBeWrittenFailsTheWhole)
{
    // QSize has no JSON form here. The second value buries it under a map, a list and another map,
    // so the failure has to climb through every level.
    const QVariant unwritable = QVariant::fromValue(QSize(1, 2));
    const QVariant values[] = {
        QVariantList{1, unwritable, 3},
        QVariantMap{{QStringLiteral("deep"), QVariantList{QVariantMap{{QStringLiteral("x"), unwritable}}}}},
    };
    for (const QVariant &value : values) {
        bool ok = true;
        const QByteArray text = JsonCodec::writeValue(value, ok);
        // Null and not merely empty: the part already written, such as the leading 1 of the list,
        // must not reach the caller.
        EXPECT_TRUE(text.isNull());
        EXPECT_FALSE(ok);
    }
}

// The type stands beside the value because QVariant compares numbers across types: an int 12
// equals a qulonglong 12, so equality alone would miss a change of integer type.
struct ReadCase {
    const char *text;
    bool success;
    QVariant expected;
    int expectedType;
};

TEST(JsonCodecReader, ReadsStrictAndLenientText)
{
    const ReadCase cases[] = {
        {"null", true, QVariant(), QMetaType::UnknownType},
        {" \t\r\n true", true, true, QMetaType::Bool},
        {"false", true, false, QMetaType::Bool},
        {"-12", true, qlonglong(-12), QMetaType::LongLong},
        {"12", true, qulonglong(12), QMetaType::ULongLong},
        {"1.5", true, 1.5, QMetaType::Double},
        {"1e5", true, 100000.0, QMetaType::Double},
        {"-", true, qlonglong(0), QMetaType::LongLong},
        {"1.2.3", true, 0.0, QMetaType::Double},
        {"\"a\\\"b\\\\c\\/d\\n\\u00e9\"", true, QStringLiteral("a\"b\\c/d\né"), QMetaType::QString},
        {"\"x\\qy\"", true, QStringLiteral("xy"), QMetaType::QString},
        {"\"\\uzzzzA\"", true, QString(QChar(0)) + QLatin1Char('A'), QMetaType::QString},
        {"[1 2]", true, QVariantList{1, 2}, QMetaType::QVariantList},
        {"[1,,2,]", true, QVariantList{1, 2}, QMetaType::QVariantList},
        {"{\"b\":1 \"a\":[] ,}", true,
         QVariantMap{{QStringLiteral("a"), QVariantList()}, {QStringLiteral("b"), 1}}, QMetaType::QVariantMap},
        {"{\"k\":1,\"k\":2}", true, QVariantMap{{QStringLiteral("k"), 2}}, QMetaType::QVariantMap},
        {"truex", true, true, QMetaType::Bool},
        {"[1] trailing", true, QVariantList{1}, QMetaType::QVariantList},
        {"", false, QVariant(), QMetaType::UnknownType},
        {"+1", false, QVariant(), QMetaType::UnknownType},
        {"True", false, QVariant(), QMetaType::UnknownType},
        {"[1, 2", false, QVariant(), QMetaType::UnknownType},
        {"{\"a\" 1}", false, QVariant(), QMetaType::UnknownType},
        {"\"open", false, QVariant(), QMetaType::UnknownType},
        {"\"ends in \\", false, QVariant(), QMetaType::UnknownType},
        {"\"\\u12\"", false, QVariant(), QMetaType::UnknownType},
        {":", false, QVariant(), QMetaType::UnknownType},
    };
    for (const ReadCase &c : cases) {
        bool ok = !c.success;
        const QVariant value = JsonCodec::readValue(QString::fromUtf8(c.text), ok);
        EXPECT_EQ(ok, c.success) << c.text;
        // For refused text only ok matters; the value and type columns of those rows are not
        // compared.
        if (!c.success)
            continue;
        EXPECT_EQ(value.userType(), c.expectedType) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST(JsonCodecReader, NullStringIsAnInvalidValueWithSuccess)
{
    bool ok = false;
    // A null string succeeds with an invalid value, whereas the empty but non-null string in the
    // table above fails.
    EXPECT_FALSE(JsonCodec::readValue(QString(), ok).isValid());
    EXPECT_TRUE(ok);
}

TEST(JsonCodecReader, ReadsBackWhatTheWriterWrote)
{
    // The quotes and the newline sit in a string inside a map inside a list, so escaping is tested
    // at depth as well.
    const QVariantMap preferences{
        {QStringLiteral("autoJoin"),
         QVariantList{QVariantMap{{QStringLiteral("jid"), QStringLiteral("1_room@conf.example")},
                                  {QStringLiteral("name"), QStringLiteral("Room \"one\"\n")}}}},
        {QStringLiteral("enableEmoticons"), true},
    };
    bool ok = false;
    const QVariant read = JsonCodec::readValue(QString::fromUtf8(JsonCodec::writeValue(preferences)), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read, QVariant(preferences));
}

} // namespace

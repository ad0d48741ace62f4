/*
 * Checks how much of an XMPP stanza may reach a log. redactSecrets swaps the contents of elements
 * that carry credentials for a fixed marker and keeps the rest as it came; loggedText also applies
 * the LogOptions and gives a null string when nothing is to be logged. One test crosses secrets
 * with log modes and the next covers filtering and stripping. Two more run the redaction alone,
 * over small edge cases and over one very large stanza.
 */
#include "zindle/common/XmppLogSink.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// The last two arguments are both bool, so swapping them at a call compiles and silently tests
// another mode.
LogOptions options(qint32 destination, bool verbose, bool stripMessages)
{
    LogOptions result;
    result.destination = destination;
    result.verbose = verbose;
    result.stripMessages = stripMessages;
    return result;
}

// The namespace stands in double quotes here and partly in single quotes below, so recognising an
// element has to work for both.
const QString saslAuth = QStringLiteral(
    "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">AGFsaWNlAHMzY3JldA==</auth>");
const QString saslExchange = QStringLiteral(
    "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>cj1meWtvK2Q=</challenge>"
    "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">Yz1iaXdzLHI9</response>"
    "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>dj1ybUY5cHF=</success>");
// Unlike the SASL elements, token is redacted by its name alone: the table further down expects
// the same for a token element without any namespace.
const QString tokenResult = QStringLiteral(
    "<iq type='result' id='a1'><query xmlns='http://zindle.example/protocol/auth'>"
    "<token expiration='1700000000'>tok-SECRET-42</token></query></iq>");

TEST(XmppLogSink, SecretsNeverReachTheLogInAnyMode)
{
    // NoLog is left out because it logs nothing, and the check for the marker below would then
    // fail.
    const LogOptions modes[] = {
        options(LogOptions::LogFile, true, true),
        options(LogOptions::StandardOutput, true, false),
        options(LogOptions::AboutBuffer, false, false),
    };
    const struct {
        QString text;
        QString secret;
    } cases[] = {
        {saslAuth, QStringLiteral("AGFsaWNlAHMzY3JldA==")},
        {saslExchange, QStringLiteral("cj1meWtvK2Q=")},
        {saslExchange, QStringLiteral("Yz1iaXdzLHI9")},
        {saslExchange, QStringLiteral("dj1ybUY5cHF=")},
        {tokenResult, QStringLiteral("tok-SECRET-42")},
        {QStringLiteral("<iq type='set'><query xmlns='jabber:iq:auth'><username>a</username>"
                        "<password>hunter2</password></query></iq>"),
         QStringLiteral("hunter2")},
    };
    for (const LogOptions &mode : modes) {
        for (const auto &c : cases) {
            const QString logged = XmppLogSink::loggedText(c.text, mode);
            // Absence of the secret would also hold for a null or empty result; the marker in the
            // next line proves that the stanza was logged with its contents replaced.
            EXPECT_FALSE(logged.contains(c.secret)) << qPrintable(logged);
            EXPECT_TRUE(logged.contains(QLatin1String("[redacted]"))) << qPrintable(logged);
        }
    }
    EXPECT_EQ(XmppLogSink::redactSecrets(tokenResult),
              QStringLiteral("<iq type='result' id='a1'><query xmlns='http://zindle.example/protocol/auth'>"
                             "<token expiration='1700000000'>[redacted]</token></query></iq>"));
}

TEST(XmppLogSink, PresenceOnlyWhenVerboseAndMessageContentsStrippedWhenAsked)
{
    const QString presence = QStringLiteral("<presence from='a@b/c'><show>away</show></presence>");
    const QString message = QStringLiteral("<message to='a' type='chat'><body>hello there</body></message>");
    // Stripping drops everything inside the message element and closes the tag itself; the
    // attributes stay. A body with a line break must give the same result, so matching can't stop
    // at the end of a line.
    const QString stripped = QStringLiteral("<message to='a' type='chat' />");
    const struct {
        LogOptions options;
        QString text;
        QString expected; // null: not logged
    } cases[] = {
        {options(LogOptions::StandardOutput, false, true), presence, QString()},
        {options(LogOptions::StandardOutput, true, true), presence, presence},
        {options(LogOptions::StandardOutput, false, true), message, stripped},
        {options(LogOptions::LogFile, false, true),
         QStringLiteral("<message to='a' type='chat'><body>first line\nsecond line</body></message>"), stripped},
        {options(LogOptions::LogFile, false, false), message, message},
        {options(LogOptions::NoLog, false, true), message, QString()},
        {options(LogOptions::NoLog, true, false), saslAuth, QString()},
        {options(LogOptions::AboutBuffer, false, true),
         QStringLiteral("<iq type='get'/><message from='x'><body>1</body></message>"),
         QStringLiteral("<iq type='get'/><message from='x' />")},
    };
    for (const auto &c : cases) {
        const QString logged = XmppLogSink::loggedText(c.text, c.options);
        // QString compares a null and an empty string as equal, so the equality below can't tell
        // "not logged" from "logged as empty".
        EXPECT_EQ(logged.isNull(), c.expected.isNull()) << qPrintable(c.text);
        EXPECT_EQ(logged, c.expected) << qPrintable(c.text);
    }
}

const QString sasl = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");

// Replaces each upper-case SASL wherever it stands, so decoys can also name the namespace in other
// attributes or in escaped markup. Input and expectation must both pass through here to stay
// comparable.
QString withSaslNamespace(const char *text)
{
    return QString::fromLatin1(text).replace(QLatin1String("SASL"), sasl);
}

// Unfinished input goes two ways: a secret element with no closing tag is redacted to the end of
// the text, but a start tag without its closing bracket is left alone. A child element inside a
// secret one disappears with the contents, leaving a single marker.
TEST(XmppLogSink, RedactsTheContentsOfSecretElementsOnly)
{
    const struct {
        const char *text;
        const char *expected; // null: unchanged
    } cases[] = {
        {"<auth xmlns='SASL' mechanism='PLAIN'>c2VjcmV0</auth>", "<auth xmlns='SASL' mechanism='PLAIN'>[redacted]</auth>"},
        {"<response\n xmlns = \"SASL\">c2VjcmV0</response >", "<response\n xmlns = \"SASL\">[redacted]</response >"},
        {"<challenge xmlns='SASL'>cj1meWtv</challenge><success xmlns='SASL'>dj1ybUY5</success>",
         "<challenge xmlns='SASL'>[redacted]</challenge><success xmlns='SASL'>[redacted]</success>"},
        {"<auth xmlns='SASL'>c2Vj<x/>cmV0</auth>", "<auth xmlns='SASL'>[redacted]</auth>"},
        {"<auth xmlns='SASL'>cut off here", "<auth xmlns='SASL'>[redacted]"},
        {"<token>t1</token><iq/><password a='1'>p</password><digest>d</digest>",
         "<token>[redacted]</token><iq/><password a='1'>[redacted]</password><digest>[redacted]</digest>"},
        {"<query><salt>s4lt</salt><scope_id>oto-1-2</scope_id><signature>5ig</signature></query>",
         "<query><salt>[redacted]</salt><scope_id>oto-1-2</scope_id><signature>[redacted]</signature></query>"},
        // Decoys: the namespace outside an xmlns attribute, another namespace, longer names,
        // escaped markup in a body, empty elements, markup in CDATA sections and comments.
        {"<response xmlns='jabber:client' note='SASL'>kept</response>", nullptr},
        {"<auth data=\"xmlns='SASL'\">kept</auth>", nullptr},
        {"<auth xmlns:s='SASL'>kept</auth>", nullptr},
        {"<authority xmlns='SASL'>kept</authority><tokens>kept</tokens>", nullptr},
        {"<message><body>&lt;auth xmlns='SASL'&gt;kept&lt;/auth&gt;</body></message>", nullptr},
        {"<auth xmlns='SASL'/><token/><success xmlns='SASL' />", nullptr},
        {"<response xmlns='SASL'", nullptr},
        {"<![CDATA[<token>kept</token>]]><!-- <password>kept</password> --><digest>d</digest>",
         "<![CDATA[<token>kept</token>]]><!-- <password>kept</password> --><digest>[redacted]</digest>"},
    };
    for (const auto &c : cases) {
        const QString text = withSaslNamespace(c.text);
        const QString expected = c.expected ? withSaslNamespace(c.expected) : text;
        EXPECT_EQ(XmppLogSink::redactSecrets(text), expected) << c.text;
    }
}

// A peer's stanza of about 248 KB that names the SASL namespace in attributes thousands of
// times, around a real exchange: redacting it must not backtrack over the text (a hang of the
// client's main thread), and must not take the decoys for secrets.
TEST(XmppLogSink, BigStanzaWithTheSaslNamespaceInAttributes)
{
    const QString decoys = QStringLiteral("<response xmlns='jabber:x:data' a='%1'>kept</response>")
                               .arg((sasl + QLatin1Char(' ')).repeated(2000));
    // 16 × 7500 = 120,000 characters here and 33 × 2000 = 66,000 in each of the two decoys make
    // about 252,000, just above the minimum asserted below.
    const QString cdata = QStringLiteral("<![CDATA[%1]]>").arg(QStringLiteral("<token <auth a='").repeated(7500));
    const QString stanza = QStringLiteral("<message from='peer@example/x'><body>%1</body>%2%2%3</message>")
                               .arg(cdata, decoys, withSaslNamespace("<x><success xmlns='SASL'>dj1y</success></x>"));
    ASSERT_GT(stanza.toUtf8().size(), 240 * 1024);

    QString expected = stanza;
    // The contents of the one real success element are the only difference allowed, so the decoys
    // have to come back character for character.
    expected.replace(QLatin1String(">dj1y<"), QLatin1String(">[redacted]<"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both huge strings.
    EXPECT_TRUE(XmppLogSink::redactSecrets(stanza) == expected);
    EXPECT_TRUE(XmppLogSink::redactSecrets(stanza + saslAuth) == expected + XmppLogSink::redactSecrets(saslAuth));
}

TEST(XmppLogSink, TypeNames)
{
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::DebugMessage), "Debug");
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::InformationMessage), "Info");
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::WarningMessage), "Warning");
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::ReceivedMessage), "Received");
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::SentMessage), "Sent");
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::NoMessage), "?");
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::AnyMessage), "?");
    // Three is the Debug and Information bits together, a value that has no enumerator of its own.
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::MessageType(3)), "");
}

} // namespace

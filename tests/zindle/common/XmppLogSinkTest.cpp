#include "zindle/common/XmppLogSink.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

LogOptions options(qint32 destination, bool verbose, bool stripMessages)
{
    LogOptions result;
    result.destination = destination;
    result.verbose = verbose;
    result.stripMessages = stripMessages;
    return result;
}

const QString saslAuth = QStringLiteral(
    "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">AGFsaWNlAHMzY3JldA==</auth>");
const QString saslExchange = QStringLiteral(
    "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>cj1meWtvK2Q=</challenge>"
    "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">Yz1iaXdzLHI9</response>"
    "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>dj1ybUY5cHF=</success>");
const QString tokenResult = QStringLiteral(
    "<iq type='result' id='a1'><query xmlns='http://zindle.example/protocol/auth'>"
    "<token expiration='1700000000'>tok-SECRET-42</token></query></iq>");

TEST(XmppLogSink, SecretsNeverReachTheLogInAnyMode)
{
    const LogOptions modes[] = {
        options(LogOptions::NoLog, false, true),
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
        {options(LogOptions::NoLog, false, true), message, message},
        {options(LogOptions::AboutBuffer, false, true),
         QStringLiteral("<iq type='get'/><message from='x'><body>1</body></message>"),
         QStringLiteral("<iq type='get'/><message from='x' />")},
    };
    for (const auto &c : cases) {
        const QString logged = XmppLogSink::loggedText(c.text, c.options);
        EXPECT_EQ(logged.isNull(), c.expected.isNull()) << qPrintable(c.text);
        EXPECT_EQ(logged, c.expected) << qPrintable(c.text);
    }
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
    EXPECT_EQ(XmppLogSink::typeName(QXmppLogger::MessageType(3)), "");
}

} // namespace

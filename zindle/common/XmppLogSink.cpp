#include "zindle/common/XmppLogSink.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(xmppLog, "x")

namespace {

const QString redacted = QStringLiteral("[redacted]");

// Contents of SASL elements: PLAIN carries the password, SCRAM proofs and signatures.
const QRegularExpression saslElement(
    QStringLiteral("<(auth|response|challenge|success)(\\s[^>]*urn:ietf:params:xml:ns:xmpp-sasl[^>]*)>[^<]*</\\1>"));
// The service's API token (auth answer and start-up result) and legacy or registration passwords.
const QRegularExpression secretElement(QStringLiteral("<(token|password|digest)(\\s[^>]*)?>[^<]*</\\1>"));
// A body may span lines: "." must take line breaks too, or the rest of the body stays.
const QRegularExpression messageContents(QStringLiteral("<message ([^>]*)>(.*)</message>"),
                                         QRegularExpression::DotMatchesEverythingOption);

} // namespace

namespace XmppLogSink {

QString typeName(QXmppLogger::MessageType type)
{
    switch (type) {
    case QXmppLogger::DebugMessage: return QStringLiteral("Debug");
    case QXmppLogger::InformationMessage: return QStringLiteral("Info");
    case QXmppLogger::WarningMessage: return QStringLiteral("Warning");
    case QXmppLogger::ReceivedMessage: return QStringLiteral("Received");
    case QXmppLogger::SentMessage: return QStringLiteral("Sent");
    case QXmppLogger::NoMessage:
    case QXmppLogger::AnyMessage: return QStringLiteral("?");
    }
    return QString();
}

QString redactSecrets(const QString &text)
{
    QString result = text;
    result.replace(saslElement, QStringLiteral("<\\1\\2>") + redacted + QStringLiteral("</\\1>"));
    result.replace(secretElement, QStringLiteral("<\\1\\2>") + redacted + QStringLiteral("</\\1>"));
    return result;
}

QString loggedText(const QString &text, const LogOptions &options)
{
    if (!options.verbose && text.startsWith(QLatin1String("<presence")))
        return QString();
    QString result = redactSecrets(text);
    if (options.stripMessages && options.destination != LogOptions::NoLog)
        result.replace(messageContents, QStringLiteral("<message \\1 />"));
    return result;
}

void log(QXmppLogger::MessageType type, const QString &text, const LogOptions &options)
{
    const QString line = loggedText(text, options);
    if (line.isNull())
        return;
    qCDebug(xmppLog) << QStringLiteral("[%1]:").arg(typeName(type)) << line;
}

} // namespace XmppLogSink

// Writes the XMPP library's log messages to the client log (category "x"): presence traffic
// only when verbose, message contents stripped when asked, and secrets (SASL exchanges,
// tokens, passwords) always redacted.
#pragma once

#include "zindle/common/LogOptions.h"

#include <QLoggingCategory>
#include <QString>
#include <QXmppLogger.h>

Q_DECLARE_LOGGING_CATEGORY(xmppLog)

namespace XmppLogSink {

// "Debug", "Info", "Warning", "Received", "Sent"; "?" for none or any; empty otherwise.
QString typeName(QXmppLogger::MessageType type);
// The text with the contents of SASL elements and of token and password elements replaced.
QString redactSecrets(const QString &text);
// The text to log, or a null string when the message is not logged at all.
QString loggedText(const QString &text, const LogOptions &options);
// Logs one message of the library under the options in force.
void log(QXmppLogger::MessageType type, const QString &text, const LogOptions &options);

} // namespace XmppLogSink

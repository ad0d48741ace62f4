#include "tests/zindle/support/MessageLog.h"

#include <QList>
#include <QPair>

namespace {

QList<QPair<QtMsgType, QString>> &messages()
{
    static QList<QPair<QtMsgType, QString>> list;
    return list;
}

} // namespace

MessageLog::MessageLog()
{
    messages().clear();
    m_previous = qInstallMessageHandler(&MessageLog::handle);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
    messages().clear();
}

bool MessageLog::contains(QtMsgType type, const QString &text) const
{
    for (const auto &message : messages()) {
        if (message.first == type && message.second.contains(text))
            return true;
    }
    return false;
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    messages().append(qMakePair(type, message));
}

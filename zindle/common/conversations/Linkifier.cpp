/*
 * Loads a script from the Qt resources once, in the constructor, and keeps its function with the
 * object it belongs to; each later call only passes text through them.
 */
#include "zindle/common/conversations/Linkifier.h"

#include <QDebug>
#include <QFile>

namespace {
const QString scriptPath = QStringLiteral(":/qtscripts/linkify.js");
}

Linkifier::Linkifier()
    : m_engine(std::make_unique<QJSEngine>())
{
    // Must come before the open: resources linked in from a static library are not registered by
    // themselves.
    Q_INIT_RESOURCE(linkify);
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Impossible error: can't open linkify.js";
        // m_function stays undefined and so not callable, which makes linkify() return its text
        // unchanged.
        return;
    }
    m_engine->evaluate(QString::fromUtf8(file.readAll()), scriptPath, 1);
    m_function = m_engine->evaluate(QStringLiteral("linkify.linkify"));
    m_object = m_engine->evaluate(QStringLiteral("linkify"));
}

QString Linkifier::linkify(const QString &text) const
{
    if (!m_function.isCallable())
        return text;
    const QJSValue result = m_function.callWithInstance(m_object, {QJSValue(text)});
    if (result.isError()) {
        qWarning() << "QtScript error:" << result.toString();
        return text;
    }
    return result.toString();
}

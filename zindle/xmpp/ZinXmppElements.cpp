#include "zindle/xmpp/ZinXmppElements.h"

namespace ZinXmppElements {

namespace {
bool matches(const QXmppElement &element, const QString &tagName, const QString &xmlns)
{
    return element.tagName() == tagName && element.attribute(QStringLiteral("xmlns")) == xmlns;
}
} // namespace

QXmppElement find(const QXmppElementList &extensions, const QString &tagName, const QString &xmlns)
{
    for (const QXmppElement &element : extensions) {
        if (matches(element, tagName, xmlns))
            return element;
    }
    return QXmppElement();
}

void replace(QXmppElementList &extensions, const QString &tagName, const QString &xmlns,
             const QXmppElement &element)
{
    QXmppElementList kept;
    for (const QXmppElement &existing : extensions) {
        if (!matches(existing, tagName, xmlns))
            kept.append(existing);
    }
    if (!element.isNull())
        kept.append(element);
    extensions = kept;
}

QXmppElement make(const QString &tagName, const QString &xmlns)
{
    QXmppElement element;
    element.setTagName(tagName);
    element.setAttribute(QStringLiteral("xmlns"), xmlns);
    return element;
}

} // namespace ZinXmppElements

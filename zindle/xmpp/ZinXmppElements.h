#pragma once

#include <QXmppElement.h>

// Finding and replacing the service's child elements in a stanza's extension list.
namespace ZinXmppElements {

QXmppElement find(const QXmppElementList &extensions, const QString &tagName, const QString &xmlns);
// Removes every child with that tag and namespace, then appends element unless it is null.
void replace(QXmppElementList &extensions, const QString &tagName, const QString &xmlns,
             const QXmppElement &element);
QXmppElement make(const QString &tagName, const QString &xmlns);

} // namespace ZinXmppElements

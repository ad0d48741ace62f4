/*
 * Searches an item tree depth first, where the first match wins and a null start gives null, and
 * finds the point to click on an item.
 */
#include "tests/zindle/qtwidget/QuickItems.h"

QQuickItem *findItem(QQuickItem *from, const QString &objectName)
{
    if (!from)
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    return nullptr;
}

QPoint centreInScene(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

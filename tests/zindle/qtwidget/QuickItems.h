// Finding items of a QML scene by object name: delegates and loaded items belong to the scene's
// item tree, not to the QObject children of its root.
#pragma once

#include <QQuickItem>
#include <QString>

QQuickItem *findItem(QQuickItem *from, const QString &objectName);
// The centre of the item in the coordinates of its window.
QPoint centreInScene(const QQuickItem *item);

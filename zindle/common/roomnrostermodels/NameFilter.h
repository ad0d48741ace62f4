// The lobby's search over rooms and people: a list model filtered, without regard to case, by
// the fixed text found anywhere in one role.
#pragma once

class QAbstractItemModel;
class QObject;
class QSortFilterProxyModel;

QSortFilterProxyModel *createNameFilter(QAbstractItemModel *source, int nameRole, QObject *parent);

/*
 * Hands back a proxy owned by the given parent, which applies its filter again by itself whenever
 * the source's data changes.
 */
#include "zindle/common/roomnrostermodels/NameFilter.h"

#include <QSortFilterProxyModel>

QSortFilterProxyModel *createNameFilter(QAbstractItemModel *source, int nameRole, QObject *parent)
{
    auto *proxy = new QSortFilterProxyModel(parent);
    proxy->setFilterRole(nameRole);
    proxy->setSourceModel(source);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->setDynamicSortFilter(true);
    return proxy;
}

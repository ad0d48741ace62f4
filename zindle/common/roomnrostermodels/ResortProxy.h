// Re-filters a completion proxy and sorts it by column 0 again. The order depends on what was
// typed, so an already sorted proxy must be sorted anew, not only re-filtered.
#pragma once

#include <QSortFilterProxyModel>

inline void refilterAndSort(QSortFilterProxyModel *proxy)
{
    if (proxy->sortColumn() != 0)
        proxy->sort(0, Qt::AscendingOrder);
    proxy->invalidate();
}

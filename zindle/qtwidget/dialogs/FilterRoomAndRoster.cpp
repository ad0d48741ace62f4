/*
 * Setting the text folds it once and invalidates the filter, so the source rows are tested again;
 * an empty text is contained in every string and therefore accepts every row.
 */
#include "zindle/qtwidget/dialogs/FilterRoomAndRoster.h"

#include "zindle/common/roomnrostermodels/UserRoles.h"

FilterRoomAndRoster::~FilterRoomAndRoster() = default;

void FilterRoomAndRoster::setFilterText(const QString &text)
{
    m_filterText = text.toCaseFolded();
    invalidateFilter();
}

bool FilterRoomAndRoster::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    return row.data(UserNameRole).toString().toCaseFolded().contains(m_filterText)
           || row.data(MentionNameRole).toString().toCaseFolded().contains(m_filterText);
}
